// Runs every node vector under tests/vectors/ on every library backend: node -> text,
// text -> node, the round trips, no pool left behind, and every allocation failing in
// turn.
#include <gtest/gtest.h>

#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_text.h"
#include "tests/support/node_vectors.h"
#include "tests/support/text_util.h"

namespace {

const std::vector<NodeVector>& AllVectors() {
  static const std::vector<NodeVector> Vectors = ReadNodeVectors(NodeVectorDirectory());
  return Vectors;
}

std::string Describe(const NodeVector& Vector) {
  return Vector.File + ": " + (Vector.Node ? HexFromBytes(*Vector.Node) : std::string("null")) + " " + Vector.Text;
}

class NodeVectors : public BackendTest {};

TEST_P(NodeVectors, FilesAreReadable) {
  ASSERT_FALSE(AllVectors().empty()) << "no vectors under " << NodeVectorDirectory();
}

TEST_P(NodeVectors, NodePrintsItsText) {
  for (const NodeVector& Vector : AllVectors()) {
    if (!VectorFormats(Vector)) continue;
    SCOPED_TRACE(Describe(Vector));
    FormatResult Result = FormatNodeBytes(Backend(), *Vector.Node, Vector.DisplayOnly, Vector.AllowShortcuts);
    ASSERT_TRUE(Result.HasRow) << "no formatter row for the node";
    EXPECT_EQ(Result.BufferFault, "");
    EXPECT_EQ(Result.Text, Vector.Text);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u) << "pool left behind";
  }
}

TEST_P(NodeVectors, TextParsesToItsNode) {
  for (const NodeVector& Vector : AllVectors()) {
    if (!VectorParses(Vector)) continue;
    SCOPED_TRACE(Describe(Vector));
    ParseResult Result = ParseNodeText(Backend(), Vector.Text);
    ASSERT_TRUE(Result.HasParser) << "no parser for the text";
    if (Vector.Node) {
      ASSERT_TRUE(Result.Node.has_value()) << "parser returned NULL";
      EXPECT_EQ(HexFromBytes(*Result.Node), HexFromBytes(*Vector.Node));
    } else {
      EXPECT_FALSE(Result.Node.has_value()) << "parser should return NULL";
    }
    EXPECT_EQ(Firmware().LiveBlocks(), 0u) << "pool left behind";
  }
}

// Every text printed with DisplayOnly clear reads back as the node it came from, except
// the cases marked lossy, whose comments say what the text cannot carry.
TEST_P(NodeVectors, PrintedTextParsesBackToTheSameNode) {
  for (const NodeVector& Vector : AllVectors()) {
    if (Vector.Direction != VectorDirection::Format || Vector.DisplayOnly) continue;
    SCOPED_TRACE(Describe(Vector));
    ParseResult Result = ParseNodeText(Backend(), Vector.Text);
    if (!Result.HasParser) continue;  // file paths, ",", and texts without a node name
    ASSERT_TRUE(Result.Node.has_value());
    EXPECT_EQ(HexFromBytes(*Result.Node), HexFromBytes(*Vector.Node));
  }
}

// text -> node -> text -> node -> text: the second text equals the first.
TEST_P(NodeVectors, TextRoundTripIsStable) {
  for (const NodeVector& Vector : AllVectors()) {
    if (!VectorParses(Vector) || !Vector.Node) continue;
    SCOPED_TRACE(Describe(Vector));
    ParseResult First = ParseNodeText(Backend(), Vector.Text);
    ASSERT_TRUE(First.Node.has_value());
    FormatResult FirstText = FormatNodeBytes(Backend(), *First.Node, false, Vector.AllowShortcuts);
    if (!FirstText.HasRow) continue;  // a generic node of a type and subtype without a formatter
    ParseResult Second = ParseNodeText(Backend(), FirstText.Text);
    if (!Second.HasParser) continue;
    ASSERT_TRUE(Second.Node.has_value()) << FirstText.Text;
    FormatResult SecondText = FormatNodeBytes(Backend(), *Second.Node, false, Vector.AllowShortcuts);
    EXPECT_EQ(SecondText.Text, FirstText.Text);
  }
}

// A parser allocates its node and nothing else, one block per node; the DNS parser
// alone also takes a working copy of its text to count the servers on.
TEST_P(NodeVectors, ParserAllocatesOneBlockPerNode) {
  for (const NodeVector& Vector : AllVectors()) {
    if (!VectorParses(Vector) || !Vector.Node) continue;
    SCOPED_TRACE(Describe(Vector));
    PrepareBackend(Backend());
    ParseNodeText(Backend(), Vector.Text);
    bool TakesWorkingCopy = Vector.Text.rfind("Dns(", 0) == 0;
    EXPECT_EQ(Firmware().AllocationCount(), TakesWorkingCopy ? 2u : 1u);
  }
}

// Allocation k of a parse fails, for every k the parse makes: the parser returns NULL
// and leaves no pool behind.
TEST_P(NodeVectors, ParserSurvivesEveryAllocationFailure) {
  for (const NodeVector& Vector : AllVectors()) {
    if (!VectorParses(Vector) || !Vector.Node) continue;
    SCOPED_TRACE(Describe(Vector));
    FailEachAllocationInTurn([&](size_t Failing) {
      ParseResult Result = ParseNodeText(Backend(), Vector.Text);
      if (Failing == 0) return;
      EXPECT_FALSE(Result.Node.has_value());
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    });
  }
}

// Allocation k of a format fails, for every k: the text stays well formed, no longer
// than the full text, and nothing but the text is left in pool.
TEST_P(NodeVectors, FormatterSurvivesEveryAllocationFailure) {
  for (const NodeVector& Vector : AllVectors()) {
    if (!VectorFormats(Vector)) continue;
    SCOPED_TRACE(Describe(Vector));
    FailEachAllocationInTurn([&](size_t Failing) {
      FormatResult Result = FormatNodeBytes(Backend(), *Vector.Node, Vector.DisplayOnly, Vector.AllowShortcuts);
      if (Failing == 0) return;
      EXPECT_EQ(Result.BufferFault, "");
      EXPECT_LE(Result.Text.size(), Vector.Text.size());
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    });
  }
}

INSTANTIATE_ON_EVERY_BACKEND(NodeVectors);

}  // namespace
