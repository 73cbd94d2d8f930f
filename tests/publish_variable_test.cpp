// PublishVariable alone: every outcome of the read, write and lock, through the call log
// and the pool accounting.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/common/guid_text.h"
#include "host/firmware/simulated_firmware.h"
#include "platform/guids.h"
#include "regulatory/publish_variable.h"
#include "tests/support/firmware_calls.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/text_util.h"

namespace {

// Four bytes, which is where the 4 in the expected allocation and in the read's incoming size
// comes from. Changing the length here means changing those numbers in the table too.
const std::vector<UINT8> NewContent = {0x00, 0x11, 0x22, 0x33};
const EFI_GUID& Vendor = WirelessVendorGuid;

// A status to force on one firmware service. The test arms it for the first call of that service,
// so the calls before it run normally.
struct Fault {
  FirmwareService Service;
  EFI_STATUS Status;
};

// One row of the table: the firmware state before the call, at most one failure to inject, and
// everything observable afterwards. ExpectedCalls is compared as a whole, so an extra, missing or
// reordered firmware call fails the row even when status and stored bytes are right.
struct PublishCase {
  const char* What;
  std::optional<std::vector<UINT8>> Stored;  // nullopt: no stored variable
  // Matters only when Stored has a value; rows without a stored variable carry 7 merely to fill
  // the field.
  UINT32 StoredAttributes;
  bool LockProtocol;
  std::optional<Fault> Injected;
  bool OutOfPool;
  EFI_STATUS ExpectedStatus;
  // Left empty together with a nullopt Stored, it means the variable must not exist at all, not
  // that it exists with no bytes.
  std::vector<UINT8> ExpectedStored;  // what is stored afterwards
  bool ExpectLocked;
  std::vector<std::string> ExpectedCalls;
};

std::vector<PublishCase> Cases() {
  // Its first four bytes equal NewContent, so only the reported size of 5 shows that the stored
  // value differs.
  const std::vector<UINT8> Longer = {0x00, 0x11, 0x22, 0x33, 0x44};
  // Differs from NewContent in the last byte alone, 0x34 against 0x33, so a comparison that stops
  // one byte early would wrongly skip the write.
  const std::vector<UINT8> OtherByte = {0x00, 0x11, 0x22, 0x34};
  // Comparing just the two bytes read would find a match here; the row passes only if the lengths
  // are compared as well.
  const std::vector<UINT8> Prefix = {0x00, 0x11};
  const std::vector<UINT8> ShortOther = {0x09, 0x09};
  // Stored as a variable with zero bytes, which is a different starting state from nullopt: the
  // read succeeds with size 0 instead of answering not found.
  const std::vector<UINT8> Empty;
  // The size passed in is fixed at 4, the length of the new data, and SizeOut is the size after
  // the call. With Longer stored, 4 goes in and 5 comes out with EFI_BUFFER_TOO_SMALL, which is
  // enough to know that the content differs.
  auto Read = [](UINTN SizeOut, EFI_STATUS Status) { return ExpectGet(u"SPLC", Vendor, 4, SizeOut, Status); };
  const std::string Write = ExpectSet(u"SPLC", Vendor, NewContent);
  const std::string Lock = ExpectLock(u"SPLC", Vendor);
  const std::string Alloc = ExpectAllocate(4);
  const std::string Free = ExpectFree();
  // Each row's fields follow the order of PublishCase. Free closes every call list in which the
  // allocation succeeded, whatever failed later. A lock is requested only after a successful write
  // or an unchanged read, and a failed lock does not undo the write. The status 3 is a warning,
  // not an error, because its high bit is clear: a check for errors alone would accept it and go
  // on with a null interface, so the row demands EFI_NOT_FOUND.
  return {
      {"no stored variable: created, then locked", std::nullopt, 7, true, std::nullopt, false, EFI_SUCCESS, NewContent,
       true, {Alloc, Read(4, EFI_NOT_FOUND), Write, ExpectLocateLock(), Lock, Free}},
      {"same length, same bytes: no write, locked", NewContent, 7, true, std::nullopt, false, EFI_SUCCESS, NewContent,
       true, {Alloc, Read(4, EFI_SUCCESS), ExpectLocateLock(), Lock, Free}},
      {"same length, one byte different: rewritten", OtherByte, 7, true, std::nullopt, false, EFI_SUCCESS, NewContent,
       true, {Alloc, Read(4, EFI_SUCCESS), Write, ExpectLocateLock(), Lock, Free}},
      {"one byte longer: rewritten without a larger read", Longer, 7, true, std::nullopt, false, EFI_SUCCESS, NewContent,
       true, {Alloc, Read(5, EFI_BUFFER_TOO_SMALL), Write, ExpectLocateLock(), Lock, Free}},
      {"shorter, equal to the first bytes: rewritten", Prefix, 7, true, std::nullopt, false, EFI_SUCCESS, NewContent,
       true, {Alloc, Read(2, EFI_SUCCESS), Write, ExpectLocateLock(), Lock, Free}},
      {"shorter, other bytes: rewritten", ShortOther, 7, true, std::nullopt, false, EFI_SUCCESS, NewContent, true,
       {Alloc, Read(2, EFI_SUCCESS), Write, ExpectLocateLock(), Lock, Free}},
      {"empty: rewritten", Empty, 7, true, std::nullopt, false, EFI_SUCCESS, NewContent, true,
       {Alloc, Read(0, EFI_SUCCESS), Write, ExpectLocateLock(), Lock, Free}},
      {"equal content, other attributes: not rewritten, locked", NewContent, 3, true, std::nullopt, false, EFI_SUCCESS,
       NewContent, true, {Alloc, Read(4, EFI_SUCCESS), ExpectLocateLock(), Lock, Free}},
      {"no pool for the scratch buffer", OtherByte, 7, true, std::nullopt, true, EFI_OUT_OF_RESOURCES, OtherByte, false,
       {Injected(ExpectAllocate(4, EFI_OUT_OF_RESOURCES))}},
      {"read fails otherwise", OtherByte, 7, true, Fault{FirmwareService::GetVariable, EFI_DEVICE_ERROR}, false,
       EFI_DEVICE_ERROR, OtherByte, false, {Alloc, Injected(Read(4, EFI_DEVICE_ERROR)), Free}},
      {"read answers access denied", std::nullopt, 7, true, Fault{FirmwareService::GetVariable, EFI_ACCESS_DENIED},
       false, EFI_ACCESS_DENIED, {}, false, {Alloc, Injected(Read(4, EFI_ACCESS_DENIED)), Free}},
      {"write fails: not locked", OtherByte, 7, true, Fault{FirmwareService::SetVariable, EFI_OUT_OF_RESOURCES}, false,
       EFI_OUT_OF_RESOURCES, OtherByte, false,
       {Alloc, Read(4, EFI_SUCCESS), Injected(ExpectSet(u"SPLC", Vendor, NewContent, EFI_OUT_OF_RESOURCES)), Free}},
      {"lock protocol absent: written, then not found", std::nullopt, 7, false, std::nullopt, false, EFI_NOT_FOUND,
       NewContent, false, {Alloc, Read(4, EFI_NOT_FOUND), Write, ExpectLocateLock(EFI_NOT_FOUND), Free}},
      {"lock protocol absent, located with a warning: not found, nothing called through NULL", std::nullopt, 7,
       false, Fault{FirmwareService::LocateProtocol, 3}, false, EFI_NOT_FOUND, NewContent, false,
       {Alloc, Read(4, EFI_NOT_FOUND), Write, Injected(ExpectLocateLock(3)), Free}},
      {"lock protocol absent, unchanged: not found", NewContent, 7, false, std::nullopt, false, EFI_NOT_FOUND,
       NewContent, false, {Alloc, Read(4, EFI_SUCCESS), ExpectLocateLock(EFI_NOT_FOUND), Free}},
      {"lock request fails: its status, the write stays", OtherByte, 7, true,
       Fault{FirmwareService::RequestToLock, EFI_ACCESS_DENIED}, false, EFI_ACCESS_DENIED, NewContent, false,
       {Alloc, Read(4, EFI_SUCCESS), Write, ExpectLocateLock(), Injected(ExpectLock(u"SPLC", Vendor, EFI_ACCESS_DENIED)),
        Free}},
  };
}

TEST(PublishVariable, EveryOutcomeOfReadWriteAndLock) {
  for (const PublishCase& Case : Cases()) {
    SCOPED_TRACE(Case.What);
    SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
    // The simulated firmware is a single shared instance, so each row must start by clearing the
    // variables, locks and calls of the row before. State and faults are set up only after this.
    Firmware.Reset();
    Firmware.SetLockProtocolPresent(Case.LockProtocol);
    if (Case.Stored) {
      Firmware.PutVariable(u"SPLC", Vendor, Case.StoredAttributes, *Case.Stored);
    }
    if (Case.Injected) {
      Firmware.ArmFault(FirmwareFault::Call(Case.Injected->Service, 1, Case.Injected->Status));
    }
    if (Case.OutOfPool) {
      Firmware.ArmFault(FirmwareFault::Allocation(1));
    }
    // A fresh mutable copy for each row, so that a write through the passed pointer would show up
    // in the comparison with NewContent below.
    std::vector<UINT8> Data = NewContent;

    EXPECT_EQ(PublishVariable(Data.size(), u"SPLC", &Vendor, Data.data()), Case.ExpectedStatus);

    EXPECT_EQ(Firmware.DescribedCalls(), Case.ExpectedCalls);
    const StoredVariable* Stored = Firmware.FindVariable(u"SPLC", Vendor);
    // True only for the row where the read is denied and nothing was stored. In every other row
    // the variable must exist afterwards, either untouched or holding the new bytes.
    if (Case.ExpectedStored.empty() && !Case.Stored) {
      EXPECT_EQ(Stored, nullptr);
    } else {
      // Guards the dereference on the next line. A failure here leaves the whole test, so the
      // remaining rows do not run.
      ASSERT_NE(Stored, nullptr);
      EXPECT_EQ(HexFromBytes(Stored->Data), HexFromBytes(Case.ExpectedStored));
    }
    EXPECT_EQ(Firmware.IsLocked(u"SPLC", Vendor), Case.ExpectLocked);
    EXPECT_EQ(HexFromBytes(Data), HexFromBytes(NewContent));  // the caller's data is never changed
    // Checked on the failing rows too, so an early return that skips FreePool is caught.
    EXPECT_EQ(Firmware.LiveBlocks(), 0u);
  }
  ExpectEveryArmedFaultFired();
}

// The scratch buffer starts zeroed, so a stored value that is the new content's first
// bytes with only zeros cut off reads back as the new content: only its size tells it
// apart. Rewritten, or the short value would be locked in place.
TEST(PublishVariable, AZeroFilledPrefixOfTheNewContentIsRewritten) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  Firmware.PutVariable(u"SPLC", Vendor, 7, std::vector<UINT8>(12, 0));
  const std::vector<UINT8> Wanted(13, 0);
  EXPECT_EQ(PublishVariable(Wanted.size(), u"SPLC", &Vendor, Wanted.data()), EFI_SUCCESS);
  EXPECT_EQ(Firmware.DescribedCalls(),
            (std::vector<std::string>{ExpectAllocate(13), ExpectGet(u"SPLC", Vendor, 13, 12, EFI_SUCCESS),
                                      ExpectSet(u"SPLC", Vendor, Wanted), ExpectLocateLock(),
                                      ExpectLock(u"SPLC", Vendor), ExpectFree()}));
  const StoredVariable* Stored = Firmware.FindVariable(u"SPLC", Vendor);
  ASSERT_NE(Stored, nullptr);
  EXPECT_EQ(HexFromBytes(Stored->Data), "00000000000000000000000000");
  EXPECT_TRUE(Firmware.IsLocked(u"SPLC", Vendor));
}

// Compares the raw pointers in the call log, since the described calls of the table do not tie the
// buffer allocated to the one read into and freed.
TEST(PublishVariable, ReadsIntoItsScratchBufferAndReleasesThatBuffer) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  // One stored byte against three new ones forces the write, which gives the full sequence of six
  // calls: allocate 0, read 1, write 2, locate 3, lock 4, free 5. The indexes below rely on it.
  Firmware.PutVariable(u"WGDS", Vendor, 7, {0x01});
  const UINT8 Data[3] = {1, 2, 3};
  ASSERT_EQ(PublishVariable(sizeof(Data), u"WGDS", &Vendor, Data), EFI_SUCCESS);
  const std::vector<FirmwareCall>& Calls = Firmware.Calls();
  ASSERT_EQ(Calls.size(), 6u);
  // Without this, two null pointers would satisfy the equality that follows.
  ASSERT_NE(Calls[0].Pointer, nullptr);
  EXPECT_EQ(Calls[1].Pointer, Calls[0].Pointer);  // GetVariable's buffer is the scratch block
  EXPECT_NE(Calls[1].Pointer, static_cast<const void*>(Data));
  // The read does not ask for the stored attributes, which is why equal content under other
  // attributes counts as unchanged.
  EXPECT_FALSE(Calls[1].AttributesWanted);
  EXPECT_EQ(Calls[5].Pointer, Calls[0].Pointer);  // FreePool releases the same block
  EXPECT_EQ(Calls[4].Pointer, Calls[3].Pointer);  // RequestToLock gets the located interface
}

// Two publications under different names and vendors must each locate the protocol again; an
// interface pointer cached from the first call would leave the count at 1.
TEST(PublishVariable, LocatesTheLockProtocolForEveryCall) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  const UINT8 Data[1] = {0};
  ASSERT_EQ(PublishVariable(1, u"A", &Vendor, Data), EFI_SUCCESS);
  ASSERT_EQ(PublishVariable(1, u"B", &BluetoothVendorGuid, Data), EFI_SUCCESS);
  EXPECT_EQ(Firmware.CallCount(FirmwareService::LocateProtocol), 2u);
  ASSERT_EQ(Firmware.LockRequests().size(), 2u);
  EXPECT_EQ(Firmware.LockRequests()[1].Name, u"B");
  EXPECT_TRUE(SameGuid(Firmware.LockRequests()[1].Guid, BluetoothVendorGuid));
}

TEST(PublishVariable, AVariableLockedEarlierInTheBootRefusesTheRewrite) {
  // A real refusal, not an injected one: the lock of an earlier publication holds.
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  const UINT8 First[2] = {0, 1};
  const UINT8 Second[2] = {0, 2};
  ASSERT_EQ(PublishVariable(2, u"SADS", &Vendor, First), EFI_SUCCESS);
  // Drops the calls of the first publication but keeps the stored variable and its lock, so the
  // log below describes the second call alone.
  Firmware.ClearCallLog();
  EXPECT_EQ(PublishVariable(2, u"SADS", &Vendor, Second), EFI_WRITE_PROTECTED);
  // The refused write ends the work: the scratch buffer is freed and the lock protocol is not
  // located again.
  EXPECT_EQ(Firmware.DescribedCalls(),
            (std::vector<std::string>{ExpectAllocate(2), ExpectGet(u"SADS", Vendor, 2, 2, EFI_SUCCESS),
                                      ExpectSet(u"SADS", Vendor, {0, 2}, EFI_WRITE_PROTECTED), ExpectFree()}));
  // The bytes of the first publication, 00 01, survive the refused attempt to store 00 02.
  EXPECT_EQ(HexFromBytes(Firmware.FindVariable(u"SADS", Vendor)->Data), "0001");
  EXPECT_EQ(Firmware.LiveBlocks(), 0u);
}

}  // namespace
