// Whole-path conversion with allocation k failing, for every k the clean conversion
// makes, on every node vector made into a whole path (alone, two in one instance, two
// instances), in both directions and on every backend: the conversion is refused as out
// of resources, never reported whole, and leaves no pool behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "host/pathtext/path_text.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/library_backends.h"
#include "tests/support/node_vectors.h"
#include "tests/support/text_util.h"

namespace {

const std::vector<uint8_t> EndOfPath = {0x7F, 0xFF, 0x04, 0x00};
const std::vector<uint8_t> EndOfInstance = {0x7F, 0x01, 0x04, 0x00};

struct WholePath {
  std::string Label;  // where it came from, for failure messages
  std::vector<uint8_t> Bytes;
  bool DisplayOnly = false;
  bool AllowShortcuts = false;
};

std::vector<uint8_t> Joined(std::initializer_list<const std::vector<uint8_t>*> Pieces) {
  std::vector<uint8_t> Bytes;
  for (const std::vector<uint8_t>* Piece : Pieces) Bytes.insert(Bytes.end(), Piece->begin(), Piece->end());
  return Bytes;
}

// Every vector's node as a path of its own, with its next neighbour in one instance and
// in a second instance. Nodes whose Length field is not their size cannot stand in a
// path, and the end-of-path node would end it; the vector test has them.
const std::vector<WholePath>& WholePaths() {
  static const std::vector<WholePath> Paths = [] {
    std::vector<NodeVector> Vectors = ReadNodeVectors(NodeVectorDirectory());
    std::vector<const NodeVector*> WithNodes;
    for (const NodeVector& Vector : Vectors) {
      if (!Vector.Node || Vector.Node->size() < 4) continue;
      const std::vector<uint8_t>& Node = *Vector.Node;
      bool EndsThePath = Node[0] == 0x7F && Node[1] == 0xFF;
      if (!EndsThePath && static_cast<size_t>(Node[2] | (Node[3] << 8)) == Node.size()) WithNodes.push_back(&Vector);
    }
    std::vector<WholePath> Built;
    for (size_t Index = 0; Index < WithNodes.size(); Index++) {
      const NodeVector& Vector = *WithNodes[Index];
      const NodeVector& Next = *WithNodes[(Index + 1) % WithNodes.size()];
      const std::vector<uint8_t>& Node = *Vector.Node;
      const std::vector<uint8_t>& NextNode = *Next.Node;
      Built.push_back({Vector.File, Joined({&Node, &EndOfPath}), Vector.DisplayOnly, Vector.AllowShortcuts});
      Built.push_back({Vector.File + " / " + Next.File, Joined({&Node, &NextNode, &EndOfPath})});
      Built.push_back({Vector.File + " , " + Next.File, Joined({&Node, &EndOfInstance, &NextNode, &EndOfPath})});
    }
    return Built;
  }();
  return Paths;
}

class PathTextFaultSweep : public BackendTest {
 protected:
  PathTextTables Tables() const { return {Backend().Formatters, Backend().Parsers, Backend().GenericNames}; }
};

TEST_P(PathTextFaultSweep, PathToTextRefusesEveryFailedAllocation) {
  for (const WholePath& Path : WholePaths()) {
    SCOPED_TRACE(Path.Label + ": " + HexFromBytes(Path.Bytes));
    GuardedBytes Guarded(Path.Bytes);
    // A path of nodes that print nothing makes no allocation, and so no failing run.
    FailEachAllocationInTurn([&](size_t Failing) {
      PathToTextResult Result = DevicePathToText(Tables(), Guarded.Data(), Path.Bytes.size(), Path.DisplayOnly,
                                                 Path.AllowShortcuts);
      if (Failing == 0) {
        ASSERT_TRUE(Result.Ok) << Result.Error;
        return;
      }
      EXPECT_FALSE(Result.Ok) << Narrow(Result.Text);
      EXPECT_NE(Result.Error.find("out of resources"), std::string::npos) << Result.Error;
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    });
    if (HasFatalFailure()) return;
  }
}

// The texts come from the clean printing of each path with DisplayOnly clear; a text
// that does not read back as a path (a file path holding "/", say) is the round-trip
// tests' affair, not this sweep's, and is passed over. With the read-back check the
// same holds, and a printed text that reads back as the same bytes gives no note.
TEST_P(PathTextFaultSweep, TextToPathRefusesEveryFailedAllocation) {
  for (const WholePath& Path : WholePaths()) {
    PrepareBackend(Backend());
    PathToTextResult Printed = DevicePathToText(Tables(), Path.Bytes.data(), Path.Bytes.size(), false, false);
    ASSERT_TRUE(Printed.Ok) << Path.Label << ": " << Printed.Error;
    for (bool CheckReadBack : {false, true}) {
      SCOPED_TRACE(Path.Label + ": " + Narrow(Printed.Text) + (CheckReadBack ? " (read-back check)" : ""));
      PrepareBackend(Backend());
      TextToPathResult Clean = TextToDevicePath(Tables(), Printed.Text, CheckReadBack);
      if (!Clean.Ok) continue;
      if (Clean.Path == Path.Bytes) {
        for (const ReadBackNote& Note : Clean.Notes) ADD_FAILURE() << Note.Text;
      }
      const size_t Allocations = FailEachAllocationInTurn([&](size_t Failing) {
        TextToPathResult Result = TextToDevicePath(Tables(), Printed.Text, CheckReadBack);
        if (Failing == 0) return;
        EXPECT_FALSE(Result.Ok) << HexFromBytes(Result.Path);
        EXPECT_EQ(Result.Status, EFI_OUT_OF_RESOURCES) << Result.Error;
        EXPECT_EQ(Firmware().LiveBlocks(), 0u);
      });
      // One allocation past the last the conversion makes changes nothing: a fault that
      // must not fire.
      PrepareBackend(Backend());
      Firmware().ArmFault(FirmwareFault::Allocation(Allocations + 1).MayGoUnfired());
      TextToPathResult Spared = TextToDevicePath(Tables(), Printed.Text, CheckReadBack);
      EXPECT_TRUE(Spared.Ok) << Spared.Error;
      EXPECT_EQ(HexFromBytes(Spared.Path), HexFromBytes(Clean.Path));
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    }
  }
}

INSTANTIATE_ON_EVERY_BACKEND(PathTextFaultSweep);

}  // namespace
