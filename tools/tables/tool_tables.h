// The command tables of the three tools: what each accepts and what its help, manual
// page and bash completion say, in one place.
#pragma once
#include "host/common/command_line.h"

extern const ToolTable RegpublishTool;
extern const ToolTable DevpathTool;
extern const ToolTable RunfirmwareTool;

// The three, for the program that writes their manual pages and completions.
extern const ToolTable* const AllToolTables[3];
