// docs/variables.md and docs/variables.svg, written from the regulatory/ tables through
// the publications' layout, so the document cannot drift from what the driver publishes.
#pragma once
#include <string>

// The Markdown page: the Setup stretch, the record, each variable's bytes, the selector
// rules and what is (and is not) known of the bytes' meaning.
std::string VariablesMarkdown();

// The picture: Setup offsets, then the 83-byte record, then the eleven publications, with
// a line from every source to every byte run it feeds.
std::string VariablesPicture();
