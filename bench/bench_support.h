// What the benchmark groups share: a quiet simulated firmware, pool release, node text
// parsing in the form the library's parsers take it, and the allocation counter.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "devpath/devpath.h"
#include "host/common/utf8_text.h"
#include "host/firmware/simulated_firmware.h"
#include "host/pathtext/path_text.h"

// A fresh firmware without the call log, so a long loop measures the library and not
// the log's growth. The call counts still run.
inline SimulatedFirmware& QuietFirmware() {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  Firmware.EnableCallLog(false);
  return Firmware;
}

inline void ReleasePool(void* Block) {
  SimulatedFirmware::Instance().BootServices()->FreePool(Block);
}

// A benchmark found its input unusable or its subject failing: the figures would mean
// nothing, so the whole run stops with the reason and a non-zero exit status.
[[noreturn]] inline void StopBenchmarks(const std::string& What) {
  std::fprintf(stderr, "benchmark stopped: %s\n", What.c_str());
  std::exit(1);
}

// A node text "Name(parameters)" split for the parser table: the parser of Name and the
// parameters between the outer parentheses.
struct NodeText {
  NodeParser Parser;
  std::u16string Parameters;
};

inline NodeText SplitNodeText(std::u16string_view Text) {
  size_t Open = Text.find(u'(');
  if (Open == std::u16string_view::npos || Text.back() != u')') {
    StopBenchmarks("not a node text");
  }
  NodeParser Parser = FindNodeParser(NodeParserTable, Text.substr(0, Open));
  if (Parser == nullptr) {
    StopBenchmarks("no parser for a node text");
  }
  return NodeText{Parser, std::u16string(Text.substr(Open + 1, Text.size() - Open - 2))};
}

// Parses one node from a writable copy of its parameters, as the whole-path converter
// does. The caller releases the node.
inline EFI_DEVICE_PATH_PROTOCOL* ParseNode(const NodeText& Node, std::u16string& Scratch) {
  Scratch = Node.Parameters;
  return Node.Parser(Scratch.data());
}

// Appends a node's text as the whole-path converter does: by its formatter row, or in
// the generic form when the table has none for its type and subtype.
inline void AppendNodeText(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  NodeFormatter Formatter = FindNodeFormatter(NodeFormatterTable, Node->Type, Node->SubType);
  if (Formatter != nullptr) {
    Formatter(Buffer, Node, FALSE, FALSE);
  } else {
    AppendGenericNode(Buffer, Node);
  }
}

// The text a node prints as, through AppendNodeText.
inline std::u16string PrintedNodeText(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  PathTextBuffer Buffer = {};
  AppendNodeText(&Buffer, Node);
  std::u16string Text = Buffer.Text != nullptr ? std::u16string(Buffer.Text) : std::u16string();
  ReleasePool(Buffer.Text);
  return Text;
}

// Parses Node (split from Text) and checks that the node prints back as Text, so a
// benchmark measures a working conversion; stops the run otherwise. The caller
// releases the node.
inline EFI_DEVICE_PATH_PROTOCOL* ParseCheckedNode(const NodeText& Node, std::u16string_view Text) {
  std::u16string Scratch;
  EFI_DEVICE_PATH_PROTOCOL* Parsed = ParseNode(Node, Scratch);
  if (Parsed == nullptr || PrintedNodeText(Parsed) != Text) {
    StopBenchmarks("a node does not print back as its text: " + Utf8FromUcs2(std::u16string(Text.substr(0, 80))));
  }
  return Parsed;
}

// Pool allocations per iteration, as a counter next to the time: the parsers make one
// per node, the print engine none.
class AllocationCounter {
 public:
  AllocationCounter() : Start_(SimulatedFirmware::Instance().AllocationCount()) {}
  void Report(benchmark::State& State, double UnitsPerIteration = 1) const {
    double Made = static_cast<double>(SimulatedFirmware::Instance().AllocationCount() - Start_);
    State.counters["allocs_per_unit"] = Made / (static_cast<double>(State.iterations()) * UnitsPerIteration);
  }

 private:
  size_t Start_;
};
