// Reader of the node test vector files.
#include "tests/support/node_vectors.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/text_util.h"

namespace {

// Reads test cases from .vec files, one per line, as four fields split at the first three spaces:
// direction, flags, hex bytes and text. Each case carries its file name and line number, and a
// malformed line stops the whole read with an exception that names that place. The two predicates
// at the end turn a case's direction into the checks it takes part in.
VectorDirection DirectionFromWord(const std::string& Word, const std::string& Where) {
  if (Word == "both") return VectorDirection::Both;
  if (Word == "format") return VectorDirection::Format;
  if (Word == "lossy") return VectorDirection::Lossy;
  if (Word == "parse") return VectorDirection::Parse;
  throw std::runtime_error(Where + ": unknown direction '" + Word + "'");
}

}  // namespace

std::string NodeVectorDirectory() { return REGULATORY_VECTOR_DIR; }

std::vector<NodeVector> ReadNodeVectors(const std::string& Directory) {
  std::vector<std::filesystem::path> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(Directory)) {
    if (Entry.path().extension() == ".vec") {
      Files.push_back(Entry.path());
    }
  }
  // directory_iterator gives no fixed order, so sorting keeps the order of cases the same from run
  // to run.
  std::sort(Files.begin(), Files.end());

  std::vector<NodeVector> Vectors;
  for (const auto& Path : Files) {
    std::ifstream Input(Path);
    std::string Line;
    for (int LineNumber = 1; std::getline(Input, Line); LineNumber++) {
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      // Blank lines and comments are skipped but still counted, so the reported line numbers match
      // the file.
      if (Line.empty() || Line[0] == '#') continue;
      std::string Where = Path.filename().string() + ":" + std::to_string(LineNumber);
      size_t First = Line.find(' ');
      // A missing separator is passed on as npos; searching from npos + 1 would wrap to 0 and
      // start again at the beginning of the line.
      size_t Second = First == std::string::npos ? First : Line.find(' ', First + 1);
      size_t Third = Second == std::string::npos ? Second : Line.find(' ', Second + 1);
      if (Third == std::string::npos) {
        throw std::runtime_error(Where + ": expected DIRECTION FLAGS HEX TEXT");
      }
      NodeVector Vector;
      Vector.File = Where;
      Vector.Direction = DirectionFromWord(Line.substr(0, First), Where);
      std::string Flags = Line.substr(First + 1, Second - First - 1);
      if (Flags != "-" && Flags.find_first_not_of("DS") != std::string::npos) {
        throw std::runtime_error(Where + ": flags must be -, D, S or DS");
      }
      Vector.DisplayOnly = Flags.find('D') != std::string::npos;
      Vector.AllowShortcuts = Flags.find('S') != std::string::npos;
      // For "both D 0101 Pci(0)" the spaces are at 4, 6 and 11, so the flags are "D", the hex is
      // "0101" and the text, which may itself hold spaces, is "Pci(0)".
      std::string Hex = Line.substr(Second + 1, Third - Second - 1);
      // Node is left as nullopt here, the mark of a parser that must return NULL.
      if (Hex == "null") {
        if (Vector.Direction != VectorDirection::Parse) {
          throw std::runtime_error(Where + ": only a parse case can expect null");
        }
      } else {
        try {
          Vector.Node = BytesFromHex(Hex);
        } catch (const std::exception& Error) {
          throw std::runtime_error(Where + ": " + Error.what());
        }
      }
      Vector.Text = Line.substr(Third + 1);
      Vectors.push_back(Vector);
    }
  }
  return Vectors;
}

bool VectorFormats(const NodeVector& Vector) { return Vector.Direction != VectorDirection::Parse; }

// A Lossy case is formatted but not parsed back.
bool VectorParses(const NodeVector& Vector) {
  return Vector.Direction == VectorDirection::Both || Vector.Direction == VectorDirection::Parse;
}
