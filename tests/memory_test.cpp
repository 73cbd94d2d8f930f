// The byte and pool primitives: fills, comparisons, overlapping copies, pool allocation
// and reallocation, with their edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "host/firmware/simulated_firmware.h"
#include "tests/support/firmware_calls.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/text_util.h"

namespace {

TEST(ZeroBytes, ZeroesExactlyTheLengthAtAnyAlignment) {
  for (size_t Offset = 0; Offset < 8; Offset++) {
    for (size_t Length : {0u, 1u, 7u, 8u, 9u, 13u, 16u, 17u}) {
      SCOPED_TRACE(testing::Message() << "offset " << Offset << " length " << Length);
      std::vector<UINT8> Bytes(40, 0xEE);
      EXPECT_EQ(ZeroBytes(Bytes.data() + Offset, Length), Bytes.data() + Offset);
      for (size_t Index = 0; Index < Bytes.size(); Index++) {
        bool Inside = Index >= Offset && Index < Offset + Length;
        ASSERT_EQ(Bytes[Index], Inside ? 0x00 : 0xEE) << "byte " << Index;
      }
    }
  }
}

TEST(ZeroBytes, LengthZeroTouchesNothing) { EXPECT_EQ(ZeroBytes(nullptr, 0), nullptr); }

TEST(CompareBytes, DifferenceOfTheFirstUnequalPairAsUnsignedBytes) {
  struct Row {
    std::vector<UINT8> First, Second;
    UINTN Length;
    INT64 Expected;
  };
  const std::vector<Row> Rows = {
      {{0x61, 0x62, 0x63}, {0x61, 0x62, 0x64}, 3, -1},
      {{0x61, 0x62, 0x63}, {0x61, 0x62, 0x64}, 2, 0},
      {{0xFF}, {0x00}, 1, 255},
      {{0x00}, {0xFF}, 1, -255},
      {{0x10, 0x80}, {0x10, 0x7F}, 2, 1},
      {{0x05, 0x00}, {0x01, 0xFF}, 2, 4},  // stops at the first difference
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, 0},
  };
  for (const Row& Case : Rows) {
    EXPECT_EQ(CompareBytes(Case.First.data(), Case.Second.data(), Case.Length), Case.Expected)
        << HexFromBytes(Case.First) << " vs " << HexFromBytes(Case.Second) << " over " << Case.Length;
  }
}

TEST(CompareBytes, LengthZeroReadsNeitherBuffer) { EXPECT_EQ(CompareBytes(nullptr, nullptr, 0), 0); }

// Copies between every pair of offsets inside one buffer, overlapping both ways, checked
// against what a correct move gives.
TEST(CopyBytes, OverlappingCopiesComeOutRightInBothDirections) {
  for (size_t Length : {1u, 7u, 8u, 10u, 17u, 24u}) {
    for (size_t From = 0; From < 12; From++) {
      for (size_t To = 0; To < 12; To++) {
        SCOPED_TRACE(testing::Message() << "from " << From << " to " << To << " length " << Length);
        std::vector<UINT8> Bytes(48);
        for (size_t Index = 0; Index < Bytes.size(); Index++) Bytes[Index] = static_cast<UINT8>(Index + 1);
        std::vector<UINT8> Expected = Bytes;
        std::memmove(Expected.data() + To, Expected.data() + From, Length);
        EXPECT_EQ(CopyBytes(Bytes.data() + To, Bytes.data() + From, Length), Bytes.data() + To);
        ASSERT_EQ(HexFromBytes(Bytes), HexFromBytes(Expected));
      }
    }
  }
}

TEST(CopyBytes, TenBytesMovedUpOrDownByOneStayIntact) {
  std::vector<UINT8> Up = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
  CopyBytes(Up.data() + 1, Up.data(), 10);
  EXPECT_EQ(HexFromBytes(Up), "010102030405060708090A");
  std::vector<UINT8> Down = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  CopyBytes(Down.data(), Down.data() + 1, 10);
  EXPECT_EQ(HexFromBytes(Down), "0102030405060708090A0A");
}

TEST(CopyBytes, SameSourceAndDestinationAndZeroLength) {
  std::vector<UINT8> Bytes = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(CopyBytes(Bytes.data(), Bytes.data(), Bytes.size()), Bytes.data());
  EXPECT_EQ(HexFromBytes(Bytes), "090807060504030201");
  EXPECT_EQ(CopyBytes(nullptr, nullptr, 0), nullptr);
  UINT8 Target = 0x5A;
  const UINT8 Source = 0x11;
  CopyBytes(&Target, &Source, 0);
  EXPECT_EQ(Target, 0x5A);
}

class PoolRoutines : public FirmwareTest {
 protected:
  void TearDown() override {
    FirmwareTest::TearDown();
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
  void Free(void* Block) { ASSERT_EQ(Firmware().BootServices()->FreePool(Block), EFI_SUCCESS); }
};

TEST_F(PoolRoutines, PoolAllocateTakesBootServicesDataAndGivesNullOnFailure) {
  void* Block = PoolAllocate(24);
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(Firmware().DescribedCalls(), std::vector<std::string>{ExpectAllocate(24)});
  EXPECT_EQ(Firmware().LiveBytes(), 24u);
  Free(Block);

  Firmware().ArmFault(FirmwareFault::Allocation(1));
  EXPECT_EQ(PoolAllocate(24), nullptr);
  Firmware().ArmFault(FirmwareFault::Call(FirmwareService::AllocatePool, 1, EFI_INVALID_PARAMETER));
  EXPECT_EQ(PoolAllocate(24), nullptr);  // any error status gives NULL
}

TEST_F(PoolRoutines, PoolAllocateCopyCopiesTheSource) {
  const UINT8 Source[5] = {1, 2, 3, 4, 5};
  UINT8* Copy = static_cast<UINT8*>(PoolAllocateCopy(sizeof(Source), Source));
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(HexFromBytes(Copy, 5), "0102030405");
  Free(Copy);

  Firmware().ArmFault(FirmwareFault::Allocation(1));
  EXPECT_EQ(PoolAllocateCopy(sizeof(Source), Source), nullptr);
  EXPECT_EQ(HexFromBytes(Source, 5), "0102030405");
}

TEST_F(PoolRoutines, PoolAllocateCopyOfSizeZeroCopiesNothing) {
  void* Block = PoolAllocateCopy(0, nullptr);  // the source is not read
  EXPECT_NE(Block, nullptr);                   // whatever AllocatePool gives for size 0
  EXPECT_EQ(Firmware().DescribedCalls(), std::vector<std::string>{ExpectAllocate(0)});
  Free(Block);
}

// FreePool hands the very buffer to the firmware's FreePool, once, and ignores a refusal.
TEST_F(PoolRoutines, FreePoolReleasesThatBufferThroughTheFirmware) {
  void* Block = PoolAllocate(16);
  ASSERT_NE(Block, nullptr);
  Firmware().ClearCallLog();
  FreePool(Block);
  EXPECT_EQ(Firmware().DescribedCalls(), std::vector<std::string>{ExpectFree()});
  EXPECT_EQ(Firmware().Calls()[0].Pointer, Block);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);

  void* Kept = PoolAllocate(8);
  ASSERT_NE(Kept, nullptr);
  Firmware().ArmFault(FirmwareFault::Call(FirmwareService::FreePool, 1, EFI_INVALID_PARAMETER));
  FreePool(Kept);  // refused: the block stays live, and the caller is not told
  EXPECT_EQ(Firmware().LiveBlocks(), 1u);
  Free(Kept);
}

TEST_F(PoolRoutines, PoolReallocateKeepsTheOldBytesAndZeroesTheRest) {
  struct Row {
    UINTN OldSize, NewSize;
    std::string Expected;
  };
  const std::vector<Row> Rows = {
      {8, 4, "01020304"},
      {4, 8, "0102030400000000"},
      {8, 8, "0102030405060708"},
      {8, 0, ""},
  };
  for (const Row& Case : Rows) {
    SCOPED_TRACE(testing::Message() << Case.OldSize << " -> " << Case.NewSize);
    UINT8* Old = static_cast<UINT8*>(PoolAllocate(Case.OldSize));
    ASSERT_NE(Old, nullptr);
    for (UINTN Index = 0; Index < Case.OldSize; Index++) Old[Index] = static_cast<UINT8>(Index + 1);
    Firmware().ClearCallLog();
    UINT8* New = static_cast<UINT8*>(PoolReallocate(Case.OldSize, Case.NewSize, Old));
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(HexFromBytes(New, Case.NewSize), Case.Expected);
    EXPECT_EQ(Firmware().DescribedCalls(), (std::vector<std::string>{ExpectAllocate(Case.NewSize), ExpectFree()}));
    EXPECT_EQ(Firmware().Calls()[1].Pointer, Old);  // the old buffer is released
    EXPECT_EQ(Firmware().LiveBlocks(), 1u);
    Free(New);
  }
}

TEST_F(PoolRoutines, PoolReallocateOfNullIsAFreshZeroedBuffer) {
  UINT8* New = static_cast<UINT8*>(PoolReallocate(16, 6, nullptr));
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(HexFromBytes(New, 6), "000000000000");
  EXPECT_EQ(Firmware().DescribedCalls(), std::vector<std::string>{ExpectAllocate(6)});
  Free(New);
}

TEST_F(PoolRoutines, AFailedReallocationLeavesTheOldBufferIntactAndOwned) {
  UINT8* Old = static_cast<UINT8*>(PoolAllocate(4));
  ASSERT_NE(Old, nullptr);
  for (UINTN Index = 0; Index < 4; Index++) Old[Index] = static_cast<UINT8>(0xA0 + Index);
  Firmware().ArmFault(FirmwareFault::Allocation(1));
  Firmware().ClearCallLog();
  EXPECT_EQ(PoolReallocate(4, 64, Old), nullptr);
  EXPECT_EQ(Firmware().DescribedCalls(), std::vector<std::string>{Injected(ExpectAllocate(64, EFI_OUT_OF_RESOURCES))});
  EXPECT_EQ(HexFromBytes(Old, 4), "A0A1A2A3");
  EXPECT_EQ(Firmware().LiveBlocks(), 1u);  // still the caller's, still live
  Free(Old);
}

}  // namespace
