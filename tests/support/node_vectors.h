// Reading the node test vectors under tests/vectors/.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class VectorDirection { Both, Format, Lossy, Parse };

struct NodeVector {
  std::string File;  // file name and line, for failure messages: "hardware_acpi.vec:12"
  VectorDirection Direction;
  bool DisplayOnly;
  bool AllowShortcuts;
  std::optional<std::vector<uint8_t>> Node;  // nullopt: the parser must return NULL
  std::string Text;
};

// Every case of every *.vec file in Directory, in file-name and line order. Throws
// std::runtime_error naming the file and line of a malformed case.
std::vector<NodeVector> ReadNodeVectors(const std::string& Directory);

// The vector directory of the source tree.
std::string NodeVectorDirectory();

bool VectorFormats(const NodeVector& Vector);  // node -> text is checked
bool VectorParses(const NodeVector& Vector);   // text -> node is checked
