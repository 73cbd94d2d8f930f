// The simulated firmware on its own: variable semantics, the lock protocol, the protocol
// database, fault injection and the call log.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "platform/guids.h"
#include "tests/support/firmware_calls.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/text_util.h"

namespace {

// Its bytes count up from 01 to 10 hexadecimal, so a wrong byte order in the printed form would be
// visible in the call log test.
const EFI_GUID OtherGuid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};

// Adds shorthand for reaching the firmware through its service tables. Calls made this way are
// counted and logged, so tests that check call numbers must include those made by these helpers.
class SimulatedFirmwareTest : public FirmwareTest {
 protected:
  EFI_BOOT_SERVICES* Boot() { return Firmware().BootServices(); }
  EFI_RUNTIME_SERVICES* Runtime() { return Firmware().RuntimeServices(); }

  // An empty Data passes size 0, which asks the firmware to delete the variable.
  EFI_STATUS Set(const CHAR16* Name, const EFI_GUID& Guid, UINT32 Attributes, const std::vector<UINT8>& Data) {
    return Runtime()->SetVariable(Name, &Guid, Attributes, Data.size(), Data.data());
  }
  // Each use is a LocateProtocol call of its own. A failed lookup is recorded but does not stop
  // the test, and the result is then null, so callers check it before use.
  const VARIABLE_LOCK_PROTOCOL* LockProtocol() {
    void* Interface = nullptr;
    EXPECT_EQ(Boot()->LocateProtocol(&VariableLockProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    return static_cast<const VARIABLE_LOCK_PROTOCOL*>(Interface);
  }
};

TEST_F(SimulatedFirmwareTest, GetVariableAnswersWithUefiSemantics) {
  ASSERT_EQ(Set(u"Var", OtherGuid, 7, {1, 2, 3}), EFI_SUCCESS);
  struct Row {
    const char* What;
    const CHAR16* Name;
    // Name and GUID are pointers so that a row can pass NULL for either.
    const EFI_GUID* Guid;
    // GetVariable's size works both ways: the room on entry and the variable's size on return.
    // SizeOut is 3 whenever the variable was found and the arguments were valid; otherwise the
    // caller's value stays.
    UINTN SizeIn;
    bool WithData;
    EFI_STATUS Expected;
    UINTN SizeOut;
  };
  // Two rows pass no buffer and differ only in size. With size 0 it is a legal question for the
  // needed size, answered 3; with size 8 it claims room that is not there and is invalid.
  const std::vector<Row> Rows = {
      {"exact size", u"Var", &OtherGuid, 3, true, EFI_SUCCESS, 3},
      {"larger buffer", u"Var", &OtherGuid, 8, true, EFI_SUCCESS, 3},
      {"too small: the needed size", u"Var", &OtherGuid, 2, true, EFI_BUFFER_TOO_SMALL, 3},
      {"size 0 asks for the size", u"Var", &OtherGuid, 0, false, EFI_BUFFER_TOO_SMALL, 3},
      {"other GUID", u"Var", &WirelessVendorGuid, 8, true, EFI_NOT_FOUND, 8},
      {"names are case-sensitive", u"VAR", &OtherGuid, 8, true, EFI_NOT_FOUND, 8},
      {"NULL name", nullptr, &OtherGuid, 8, true, EFI_INVALID_PARAMETER, 8},
      {"NULL GUID", u"Var", nullptr, 8, true, EFI_INVALID_PARAMETER, 8},
      {"NULL data with room", u"Var", &OtherGuid, 8, false, EFI_INVALID_PARAMETER, 8},
  };
  for (const Row& Case : Rows) {
    SCOPED_TRACE(Case.What);
    // The filler byte occurs nowhere in the stored data, so any byte the firmware writes can be
    // seen.
    UINT8 Buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    UINTN Size = Case.SizeIn;
    UINT32 Attributes = 0;
    EXPECT_EQ(Runtime()->GetVariable(Case.Name, Case.Guid, &Attributes, &Size, Case.WithData ? Buffer : nullptr),
              Case.Expected);
    EXPECT_EQ(Size, Case.SizeOut);
    if (Case.Expected == EFI_SUCCESS) {
      EXPECT_EQ(HexFromBytes(Buffer, 4), "010203EE");  // nothing written past the data
      EXPECT_EQ(Attributes, 7u);
    } else {
      // A failed read must leave the whole buffer alone; even the too-small case copies no partial
      // data.
      EXPECT_EQ(HexFromBytes(Buffer, 8), "EEEEEEEEEEEEEEEE");
    }
  }
}

TEST_F(SimulatedFirmwareTest, SetVariableWritesDeletesAndRefuses) {
  ASSERT_EQ(Set(u"Var", OtherGuid, 3, {1}), EFI_SUCCESS);
  EXPECT_EQ(Firmware().FindVariable(u"Var", OtherGuid)->Attributes, 3u);  // attributes kept with the data
  // With the same attributes a second write replaces the whole value: 01 becomes 01 02.
  EXPECT_EQ(Set(u"Var", OtherGuid, 3, {1, 2}), EFI_SUCCESS);
  EXPECT_EQ(HexFromBytes(Firmware().FindVariable(u"Var", OtherGuid)->Data), "0102");

  struct Row {
    const char* What;
    const CHAR16* Name;
    UINT32 Attributes;
    std::vector<UINT8> Data;
    EFI_STATUS Expected;
  };
  // Attribute 5 is the non-volatile and runtime bits without the boot-service bit, 2. 0x17 is the
  // usual 7 with bit 0x10 added. The last row has no data and so is a deletion.
  const std::vector<Row> Rows = {
      {"other attributes for an existing variable", u"Var", 7, {9}, EFI_INVALID_PARAMETER},
      {"runtime access without boot-service access", u"New", 5, {9}, EFI_INVALID_PARAMETER},
      {"the authenticated-write bit, which U-Boot refuses", u"New", 0x17, {9}, EFI_INVALID_PARAMETER},
      {"empty name", u"", 7, {9}, EFI_INVALID_PARAMETER},
      {"deleting a missing variable", u"Missing", 7, {}, EFI_NOT_FOUND},
  };
  for (const Row& Case : Rows) {
    EXPECT_EQ(Set(Case.Name, OtherGuid, Case.Attributes, Case.Data), Case.Expected) << Case.What;
  }
  // None of the refused calls may have had an effect: the old value is intact and "New" was not
  // created.
  EXPECT_EQ(HexFromBytes(Firmware().FindVariable(u"Var", OtherGuid)->Data), "0102");
  EXPECT_EQ(Firmware().FindVariable(u"New", OtherGuid), nullptr);
  // Four bytes are announced but none given. The call below also passes NULL, but with size 0, and
  // is a valid deletion.
  EXPECT_EQ(Runtime()->SetVariable(u"Var", &OtherGuid, 3, 4, nullptr), EFI_INVALID_PARAMETER);

  // Size 0 deletes.
  EXPECT_EQ(Runtime()->SetVariable(u"Var", &OtherGuid, 3, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Firmware().FindVariable(u"Var", OtherGuid), nullptr);
}

TEST_F(SimulatedFirmwareTest, ALockedVariableIsWriteProtectedUntilThePlatformResets) {
  ASSERT_EQ(Set(u"Locked", OtherGuid, 7, {1}), EFI_SUCCESS);
  const VARIABLE_LOCK_PROTOCOL* Lock = LockProtocol();
  ASSERT_NE(Lock, nullptr);
  EXPECT_EQ(Lock->RequestToLock(Lock, u"Locked", &OtherGuid), EFI_SUCCESS);
  // A variable need not exist to be locked; the write further down shows that its creation is then
  // refused.
  EXPECT_EQ(Lock->RequestToLock(Lock, u"NotYetThere", &OtherGuid), EFI_SUCCESS);
  ASSERT_EQ(Firmware().LockRequests().size(), 2u);
  EXPECT_EQ(Firmware().LockRequests()[0].Name, u"Locked");

  EXPECT_EQ(Set(u"Locked", OtherGuid, 7, {2}), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Runtime()->SetVariable(u"Locked", &OtherGuid, 7, 0, nullptr), EFI_WRITE_PROTECTED);  // no delete either
  EXPECT_EQ(Set(u"NotYetThere", OtherGuid, 7, {2}), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"Locked", WirelessVendorGuid, 7, {2}), EFI_SUCCESS);  // the lock is per name and GUID
  // Neither the refused write nor the refused deletion changed the value, and the write under the
  // other GUID went to a separate variable.
  EXPECT_EQ(HexFromBytes(Firmware().FindVariable(u"Locked", OtherGuid)->Data), "01");

  // Drops the locks and the recorded requests but keeps the non-volatile variable. Lock is used
  // again after this, so the interface pointer has to stay valid across a platform reset.
  Firmware().ResetPlatform();
  EXPECT_FALSE(Firmware().IsLocked(u"Locked", OtherGuid));
  EXPECT_TRUE(Firmware().LockRequests().empty());
  EXPECT_EQ(Set(u"Locked", OtherGuid, 7, {3}), EFI_SUCCESS);

  // Requests must come through the protocol's own interface.
  EXPECT_EQ(Lock->RequestToLock(nullptr, u"Locked", &OtherGuid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Lock->RequestToLock(Lock, nullptr, &OtherGuid), EFI_INVALID_PARAMETER);
}

TEST_F(SimulatedFirmwareTest, APlatformResetKeepsOnlyNonVolatileVariables) {
  ASSERT_EQ(Set(u"Kept", OtherGuid, 7, {1}), EFI_SUCCESS);
  // Attribute 6 is 7 without the non-volatile bit, 1; that bit is the only difference that decides
  // which of the two variables survives.
  ASSERT_EQ(Set(u"Gone", OtherGuid, 6, {2}), EFI_SUCCESS);
  void* Block = nullptr;
  // Left allocated on purpose, so the reset has a live block to drop.
  ASSERT_EQ(Boot()->AllocatePool(EfiBootServicesData, 8, &Block), EFI_SUCCESS);
  Firmware().ResetPlatform();
  EXPECT_NE(Firmware().FindVariable(u"Kept", OtherGuid), nullptr);
  EXPECT_EQ(Firmware().FindVariable(u"Gone", OtherGuid), nullptr);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);  // boot-services memory does not outlive the boot
  // The call log belongs to one boot and starts empty after a platform reset.
  EXPECT_TRUE(Firmware().Calls().empty());
  // Reset goes further than ResetPlatform and removes the non-volatile variables too.
  Firmware().Reset();
  EXPECT_TRUE(Firmware().Variables().empty());
}

TEST_F(SimulatedFirmwareTest, TheLockProtocolCanBeLeftOut) {
  Firmware().SetLockProtocolPresent(false);
  // Starts as a non-null value, so the null seen afterwards must have been written by the failed
  // lookup.
  void* Interface = reinterpret_cast<void*>(1);
  EXPECT_EQ(Boot()->LocateProtocol(&VariableLockProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Interface, nullptr);
  Firmware().ResetPlatform();  // stays out across a platform reset
  EXPECT_EQ(Boot()->LocateProtocol(&VariableLockProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  Firmware().SetLockProtocolPresent(true);
  EXPECT_NE(LockProtocol(), nullptr);
}

TEST_F(SimulatedFirmwareTest, InstallMultipleProtocolInterfacesMakesAndExtendsHandles) {
  // Only the addresses matter: they serve as two distinct interface pointers, and the integers are
  // never read.
  int InterfaceA = 0, InterfaceB = 0;
  EFI_HANDLE Handle = nullptr;
  // The arguments are pairs of GUID and interface, ended by a null GUID. They pass through a
  // variadic list, where no parameter type converts them, so the casts give each null and address
  // its exact pointer type.
  ASSERT_EQ(Boot()->InstallMultipleProtocolInterfaces(&Handle, &RegulatoryPublishedGuid, static_cast<void*>(nullptr),
                                                      &OtherGuid, static_cast<void*>(&InterfaceA),
                                                      static_cast<const EFI_GUID*>(nullptr)),
            EFI_SUCCESS);
  ASSERT_NE(Handle, nullptr);
  // A null interface is a legal value, so the returned pointer cannot tell "installed with null"
  // from "not installed"; Found does.
  bool Found = false;
  EXPECT_EQ(Firmware().ProtocolInterface(Handle, RegulatoryPublishedGuid, &Found), nullptr);
  EXPECT_TRUE(Found);
  EXPECT_EQ(Firmware().ProtocolInterface(Handle, OtherGuid, &Found), &InterfaceA);
  void* Located = nullptr;
  EXPECT_EQ(Boot()->LocateProtocol(&OtherGuid, nullptr, &Located), EFI_SUCCESS);
  EXPECT_EQ(Located, &InterfaceA);

  // A GUID already on the handle is refused, and nothing of that call is installed.
  EFI_HANDLE Same = Handle;
  EXPECT_EQ(Boot()->InstallMultipleProtocolInterfaces(&Same, &WirelessVendorGuid, static_cast<void*>(&InterfaceB),
                                                      &OtherGuid, static_cast<void*>(&InterfaceB),
                                                      static_cast<const EFI_GUID*>(nullptr)),
            EFI_INVALID_PARAMETER);
  // The first pair of the refused call was acceptable on its own, so finding it absent shows that
  // the call is all or nothing.
  Firmware().ProtocolInterface(Handle, WirelessVendorGuid, &Found);
  EXPECT_FALSE(Found);
  // A new GUID joins the existing handle.
  EXPECT_EQ(Boot()->InstallMultipleProtocolInterfaces(&Same, &WirelessVendorGuid, static_cast<void*>(&InterfaceB),
                                                      static_cast<const EFI_GUID*>(nullptr)),
            EFI_SUCCESS);
  // Passing an existing handle extends it; the caller's handle value stays as it was.
  EXPECT_EQ(Same, Handle);
  EXPECT_EQ(Firmware().ProtocolInterface(Handle, WirelessVendorGuid, &Found), &InterfaceB);

  // The same GUID twice in one call, an unknown handle, and no handle pointer.
  EFI_HANDLE Fresh = nullptr;
  EXPECT_EQ(Boot()->InstallMultipleProtocolInterfaces(&Fresh, &BluetoothVendorGuid, static_cast<void*>(nullptr),
                                                      &BluetoothVendorGuid, static_cast<void*>(nullptr),
                                                      static_cast<const EFI_GUID*>(nullptr)),
            EFI_INVALID_PARAMETER);
  // A refused call must not hand out a handle either.
  EXPECT_EQ(Fresh, nullptr);
  // The address of a local integer: non-null, but never given out by the firmware as a handle.
  EFI_HANDLE Unknown = &InterfaceA;
  EXPECT_EQ(Boot()->InstallMultipleProtocolInterfaces(&Unknown, &BluetoothVendorGuid, static_cast<void*>(nullptr),
                                                      static_cast<const EFI_GUID*>(nullptr)),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Boot()->InstallMultipleProtocolInterfaces(nullptr, &BluetoothVendorGuid, static_cast<void*>(nullptr),
                                                      static_cast<const EFI_GUID*>(nullptr)),
            EFI_INVALID_PARAMETER);
  // Covers the three refused calls above together: none left the GUID on any handle, old or new.
  EXPECT_TRUE(Firmware().HandlesWithProtocol(BluetoothVendorGuid).empty());

  // A second NULL handle gets a handle of its own.
  EFI_HANDLE Second = nullptr;
  ASSERT_EQ(Boot()->InstallMultipleProtocolInterfaces(&Second, &RegulatoryPublishedGuid, static_cast<void*>(nullptr),
                                                      static_cast<const EFI_GUID*>(nullptr)),
            EFI_SUCCESS);
  EXPECT_NE(Second, Handle);
  // One protocol may sit on several handles; both must be listed.
  EXPECT_EQ(Firmware().HandlesWithProtocol(RegulatoryPublishedGuid).size(), 2u);
}

TEST_F(SimulatedFirmwareTest, AnInjectedErrorDoesNothingAndAWarningLetsTheServiceWork) {
  // The count is per service and starts when the fault is armed, so the write of "B" is call 2.
  Firmware().ArmFault(FirmwareFault::Call(FirmwareService::SetVariable, 2, EFI_DEVICE_ERROR));
  EXPECT_EQ(Set(u"A", OtherGuid, 7, {1}), EFI_SUCCESS);
  EXPECT_EQ(Set(u"B", OtherGuid, 7, {2}), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"C", OtherGuid, 7, {3}), EFI_SUCCESS);  // each fault fires once
  EXPECT_EQ(Firmware().FindVariable(u"B", OtherGuid), nullptr);

  // UEFI marks errors with the top bit of the status. 5 has it clear and is a warning, so the
  // write takes place and the caller still receives the 5.
  const EFI_STATUS WarnStaleData = 5;
  Firmware().ArmFault(FirmwareFault::Call(FirmwareService::SetVariable, 1, WarnStaleData));
  EXPECT_EQ(Set(u"D", OtherGuid, 7, {4}), WarnStaleData);
  EXPECT_NE(Firmware().FindVariable(u"D", OtherGuid), nullptr);

  void* Block = nullptr;
  // Armed before the allocation, which does not use it up, because only FreePool calls count
  // towards it.
  Firmware().ArmFault(FirmwareFault::Call(FirmwareService::FreePool, 1, EFI_INVALID_PARAMETER));
  ASSERT_EQ(Boot()->AllocatePool(EfiBootServicesData, 4, &Block), EFI_SUCCESS);
  EXPECT_EQ(Boot()->FreePool(Block), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Firmware().LiveBlocks(), 1u);  // the refused release kept the block
  // The fault was spent on the call before, so the same block can now be released.
  EXPECT_EQ(Boot()->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(Boot()->FreePool(Block), EFI_INVALID_PARAMETER);  // a double free is refused

  std::vector<FirmwareCall> Calls = Firmware().Calls();
  // Four writes, one allocation and three releases make eight logged calls.
  ASSERT_EQ(Calls.size(), 8u);
  EXPECT_TRUE(Calls[1].Injected);
  EXPECT_FALSE(Calls[2].Injected);
  EXPECT_TRUE(Calls[3].Injected);
  // The double free at index 7 failed by the firmware's own check. Injected tells such a refusal
  // from an armed fault, though the status is the same as the one injected earlier.
  EXPECT_FALSE(Calls[7].Injected);
}

TEST_F(SimulatedFirmwareTest, TheNthCallOverallCanBeMadeToFail) {
  Firmware().ArmFault(FirmwareFault::CallOverall(3, EFI_NOT_READY));
  UINTN Size = 0;
  EXPECT_EQ(Runtime()->GetVariable(u"X", &OtherGuid, nullptr, &Size, nullptr), EFI_NOT_FOUND);  // call 1
  void* Interface = nullptr;
  EXPECT_EQ(Boot()->LocateProtocol(&VariableLockProtocolGuid, nullptr, &Interface), EFI_SUCCESS);  // call 2
  EXPECT_EQ(Set(u"X", OtherGuid, 7, {1}), EFI_NOT_READY);                                           // call 3
  // The identical call succeeds once the fault has fired, so the third call failed because of its
  // number and not its arguments.
  EXPECT_EQ(Set(u"X", OtherGuid, 7, {1}), EFI_SUCCESS);
  // The failed call counts as well: one read, one lookup and two writes.
  EXPECT_EQ(Firmware().CallCount(), 4u);
  EXPECT_EQ(Firmware().CallCount(FirmwareService::SetVariable), 2u);
}

// An every-later fault answers each call of its service from the one it names on, and
// stays armed until disarmed; an allocation refused by a fault is counted as refused.
TEST_F(SimulatedFirmwareTest, AnEveryLaterFaultAnswersEachCallFromItsFirst) {
  void* Block = nullptr;
  Firmware().ArmFault(FirmwareFault::EveryAllocationFrom(2));
  EXPECT_EQ(Boot()->AllocatePool(EfiBootServicesData, 1, &Block), EFI_SUCCESS);
  // Only allocations count towards the fault, so this release does not bring it closer.
  EXPECT_EQ(Boot()->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(Boot()->AllocatePool(EfiBootServicesData, 1, &Block), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Boot()->AllocatePool(EfiBootServicesData, 1, &Block), EFI_OUT_OF_RESOURCES);
  // Three requests were made by now and calls 2 and 3 were refused; refused requests are part of
  // the total.
  EXPECT_EQ(Firmware().AllocationCount(), 3u);
  EXPECT_EQ(Firmware().RefusedAllocationCount(), 2u);
  Firmware().DisarmFaults();
  EXPECT_EQ(Boot()->AllocatePool(EfiBootServicesData, 1, &Block), EFI_SUCCESS);
  EXPECT_EQ(Boot()->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// Calls are counted from the moment a fault is armed, per service or over all services.
// When two faults hit the same call the one armed first answers it, and the other never
// fires.
TEST_F(SimulatedFirmwareTest, FaultsCountFromWhenTheyAreArmed) {
  void* Kept = nullptr;
  // Made before any fault is armed, so it counts towards none of them.
  ASSERT_EQ(Boot()->AllocatePool(EfiBootServicesData, 1, &Kept), EFI_SUCCESS);           // call 1
  Firmware().ArmFault(FirmwareFault::Call(FirmwareService::FreePool, 1, EFI_DEVICE_ERROR));
  // The second call from here on, over all services: the release below is the first and the
  // allocation after it the second. Counted from the start of the test instead, it would have hit
  // the release.
  Firmware().ArmFault(FirmwareFault::CallOverall(2, EFI_NOT_READY));
  EXPECT_EQ(Boot()->FreePool(Kept), EFI_DEVICE_ERROR);                                    // call 2
  // Aims at the same allocation as the overall fault. That one was armed earlier and answers, and
  // this one's call number has then passed, so the next allocation succeeds.
  Firmware().ArmFault(FirmwareFault::Allocation(1));
  void* Block = nullptr;
  EXPECT_EQ(Boot()->AllocatePool(EfiBootServicesData, 1, &Block), EFI_NOT_READY);        // call 3
  EXPECT_EQ(Boot()->AllocatePool(EfiBootServicesData, 1, &Block), EFI_SUCCESS);
  EXPECT_EQ(Boot()->FreePool(Block), EFI_SUCCESS);
  // The injected error kept this block, so it still has to be released here.
  EXPECT_EQ(Boot()->FreePool(Kept), EFI_SUCCESS);
  // The status ends in 9, the out-of-resources code that allocation faults give without being told
  // a status.
  EXPECT_EQ(Firmware().TakeUnfiredFaults(), std::vector<std::string>{"AllocatePool call 1 -> 0x8000000000000009"});
}

// A fault that must fire and did not is listed once, whether it is still armed or was
// disarmed by a reset first; one allowed to go unfired is not. Taking the list empties it.
TEST_F(SimulatedFirmwareTest, FaultsThatNeverFiredAreListed) {
  Firmware().ArmFault(FirmwareFault::Call(FirmwareService::SetVariable, 2, EFI_DEVICE_ERROR));
  Firmware().ArmFault(FirmwareFault::Allocation(1).MayGoUnfired());
  // Disarms both faults above. Only the first goes on the list, which itself survives this reset
  // and the full one below.
  Firmware().ResetPlatform();
  Firmware().ArmFault(FirmwareFault::CallOverall(4, EFI_NOT_READY));
  Firmware().Reset();
  Firmware().ArmFault(FirmwareFault::EveryAllocationFrom(3));
  // Fires on the allocation below and so must be missing from the list, while the fault armed just
  // before it waits for a third allocation that never comes.
  Firmware().ArmFault(FirmwareFault::Allocation(1));
  void* Block = nullptr;
  EXPECT_EQ(Boot()->AllocatePool(EfiBootServicesData, 1, &Block), EFI_OUT_OF_RESOURCES);
  // Entries come in the order the faults were armed. The wording shows the kind: a service name,
  // "any" for an overall count, and "on" for a fault that repeats.
  EXPECT_EQ(Firmware().TakeUnfiredFaults(), (std::vector<std::string>{
                                                "SetVariable call 2 -> 0x8000000000000007",
                                                "any call 4 -> 0x8000000000000006",
                                                "AllocatePool call 3 on -> 0x8000000000000009",
                                            }));
  EXPECT_TRUE(Firmware().TakeUnfiredFaults().empty());
  EXPECT_EQ(Boot()->AllocatePool(EfiBootServicesData, 1, &Block), EFI_SUCCESS);  // taking disarms
  EXPECT_EQ(Boot()->FreePool(Block), EFI_SUCCESS);
}

// A request beyond the pool's limit is refused, counted as refused and leaves nothing
// behind; the limit itself is granted.
TEST_F(SimulatedFirmwareTest, AnAllocationBeyondThePoolLimitIsRefused) {
  // One byte over the limit, and two sizes at the very top of the range, where adding even a small
  // amount would wrap around to a tiny number.
  const UINTN Sizes[] = {SimulatedFirmware::PoolLimitBytes + 1, ~UINTN{0} - 1, ~UINTN{0}};
  for (UINTN Size : Sizes) {
    // The pointer starts out holding its own address, a value that is neither null nor a pool
    // block, so any write to it by the refused call is noticed.
    void* Block = &Block;
    EXPECT_EQ(Boot()->AllocatePool(EfiBootServicesData, Size, &Block), EFI_OUT_OF_RESOURCES) << Size;
    EXPECT_EQ(Block, &Block) << "the caller's pointer is left alone";
  }
  EXPECT_EQ(Firmware().RefusedAllocationCount(), 3u);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);

  void* Block = nullptr;
  ASSERT_EQ(Boot()->AllocatePool(EfiBootServicesData, SimulatedFirmware::PoolLimitBytes, &Block), EFI_SUCCESS);
  // Live bytes count the size asked for, with nothing added for bookkeeping.
  EXPECT_EQ(Firmware().LiveBytes(), SimulatedFirmware::PoolLimitBytes);
  EXPECT_EQ(Boot()->FreePool(Block), EFI_SUCCESS);
}

// The pool knows every live block and its size through many allocations and frees in
// a scrambled order (the block table grows and reuses freed slots on the way), and
// refuses to free a block twice, a pointer it never handed out and NULL.
TEST_F(SimulatedFirmwareTest, ThePoolKnowsEveryLiveBlockThroughManyAllocationsAndFrees) {
  std::map<void*, UINTN> Live;
  auto Allocate = [&](UINTN Size) {
    void* Block = nullptr;
    ASSERT_EQ(Boot()->AllocatePool(EfiBootServicesData, Size, &Block), EFI_SUCCESS);
    Live[Block] = Size;
  };
  auto Free = [&](void* Block) {
    ASSERT_EQ(Boot()->FreePool(Block), EFI_SUCCESS);
    Live.erase(Block);
  };
  auto Expect = [&](const std::string& When) {
    UINTN Bytes = 0;
    for (const auto& [Block, Size] : Live) Bytes += Size;
    EXPECT_EQ(Firmware().LiveBlocks(), Live.size()) << When;
    EXPECT_EQ(Firmware().LiveBytes(), Bytes) << When;
  };
  for (UINTN Index = 0; Index < 3000; Index++) Allocate(1 + Index % 97);
  Expect("after 3000 allocations");
  // Every third block by a stride that visits them out of order.
  std::vector<void*> Blocks;
  for (const auto& [Block, Size] : Live) Blocks.push_back(Block);
  for (size_t Step = 0; Step < Blocks.size(); Step++) {
    size_t Index = Step * 1237 % Blocks.size();
    if (Index % 3 == 0) Free(Blocks[Index]);
  }
  Expect("after freeing a third");
  void* Freed = Blocks[0];
  EXPECT_EQ(Boot()->FreePool(Freed), EFI_INVALID_PARAMETER);
  int Local = 0;
  EXPECT_EQ(Boot()->FreePool(&Local), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Boot()->FreePool(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Boot()->FreePool(static_cast<UINT8*>(Blocks[1]) + 1), EFI_INVALID_PARAMETER);
  Expect("after the refused frees");
  for (UINTN Index = 0; Index < 2000; Index++) Allocate(200 + Index % 13);
  Expect("after 2000 more");
  while (!Live.empty()) Free(Live.begin()->first);
  Expect("after freeing everything");
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

TEST_F(SimulatedFirmwareTest, TheCallLogRecordsArgumentsAndAnswers) {
  ASSERT_EQ(Set(u"Log", OtherGuid, 7, {0xAB, 0xCD}), EFI_SUCCESS);
  // One byte of room for a two-byte variable, so the logged read shows its size going from 1 to 2.
  UINT8 Buffer[1];
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(Runtime()->GetVariable(u"Log", &OtherGuid, nullptr, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  // Each line gives the arguments and, after the equals sign, the status. A write shows
  // attributes, size and data in hexadecimal; a read shows the size before and after, and says
  // when no attributes were asked for.
  EXPECT_EQ(Firmware().DescribedCalls(),
            (std::vector<std::string>{
                "SetVariable(\"Log\", 01020304-0506-0708-090a-0b0c0d0e0f10, 0x7, 2, abcd) = 0x0",
                "GetVariable(\"Log\", 01020304-0506-0708-090a-0b0c0d0e0f10, attributes NULL, size 1 -> 2) = "
                "0x8000000000000005",
            }));
  // The log keeps the caller's buffer address as well, which the text form leaves out.
  EXPECT_EQ(Firmware().Calls()[1].Pointer, Buffer);
  Firmware().EnableCallLog(false);
  ASSERT_EQ(Set(u"Log2", OtherGuid, 7, {1}), EFI_SUCCESS);
  // Turning the log off keeps the two entries already recorded and adds no new ones.
  EXPECT_EQ(Firmware().Calls().size(), 2u);
  EXPECT_EQ(Firmware().CallCount(), 3u);  // counted, not logged
}

}  // namespace
