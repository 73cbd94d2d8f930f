// Whole boots of the driver against the simulated firmware, on every library backend:
// first and later boots, "Setup" variants, stale stored variables, failures at each step.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "platform/guids.h"
#include "tests/support/firmware_calls.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/golden_publications.h"
#include "tests/support/library_backends.h"
#include "tests/support/text_util.h"

namespace {

class DriverBoot : public BackendTest {
 protected:
  EFI_STATUS Boot(EFI_HANDLE ImageHandle = nullptr) {
    return Backend().Entry(ImageHandle, Firmware().SystemTable());
  }

  // The stored data of a publication, or "absent".
  std::string StoredHex(const std::u16string& Name, const EFI_GUID& Guid) {
    const StoredVariable* Stored = Firmware().FindVariable(Name, Guid);
    return Stored == nullptr ? "absent" : HexFromBytes(Stored->Data);
  }

  size_t Count(FirmwareService Service) { return Firmware().CallCount(Service); }

  std::vector<EFI_HANDLE> MarkerHandles() { return Firmware().HandlesWithProtocol(RegulatoryPublishedGuid); }

  void PutSetup(std::vector<UINT8> Bytes) { Firmware().PutVariable(u"Setup", PlatformSetupGuid, 7, std::move(Bytes)); }
};

// The exact call sequence of a boot without "Setup", with the lock protocol, where every
// publication's read answers ReadStatus with the default size and Write says whether the
// publication is written: a first boot on an empty store is (EFI_NOT_FOUND, true), a
// later boot on the first one's store (EFI_SUCCESS, false).
std::vector<std::string> DefaultBootCalls(EFI_STATUS ReadStatus, bool Write) {
  std::vector<std::string> Calls = {ExpectSetupRead(EFI_NOT_FOUND)};
  for (const Publication& Variable : Publications()) {
    std::vector<std::string> Steps =
        ExpectPublication(Variable, Variable.DefaultData, Variable.DefaultData.size(), ReadStatus, Write);
    Calls.insert(Calls.end(), Steps.begin(), Steps.end());
  }
  Calls.push_back(ExpectInstallMarker());
  return Calls;
}

TEST_P(DriverBoot, FirstBootPublishesTheDefaultsLocksEachAndInstallsTheMarker) {
  ASSERT_EQ(Boot(), EFI_SUCCESS);

  for (const Publication& Variable : Publications()) {
    SCOPED_TRACE(Variable.Label);
    const StoredVariable* Stored = Firmware().FindVariable(Variable.Name, Variable.Guid);
    ASSERT_NE(Stored, nullptr);
    EXPECT_EQ(HexFromBytes(Stored->Data), HexFromBytes(Variable.DefaultData));
    EXPECT_EQ(Stored->Attributes, 7u);
    EXPECT_TRUE(Firmware().IsLocked(Variable.Name, Variable.Guid));
  }
  // Nothing else was written: eleven variables, and "BRDS" only under the Bluetooth GUID.
  EXPECT_EQ(Firmware().Variables().size(), 11u);
  EXPECT_EQ(StoredHex(u"BRDS", WirelessVendorGuid), "absent");

  EXPECT_EQ(Firmware().DescribedCalls(), DefaultBootCalls(EFI_NOT_FOUND, true));
  EXPECT_EQ(Count(FirmwareService::GetVariable), 12u);
  EXPECT_EQ(Count(FirmwareService::AllocatePool), 11u);
  EXPECT_EQ(Count(FirmwareService::FreePool), 11u);
  EXPECT_EQ(Count(FirmwareService::SetVariable), 11u);
  EXPECT_EQ(Count(FirmwareService::LocateProtocol), 11u);
  EXPECT_EQ(Count(FirmwareService::RequestToLock), 11u);
  EXPECT_EQ(Count(FirmwareService::InstallMultipleProtocolInterfaces), 1u);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);

  // The marker sits alone, with a NULL interface, on a handle of its own.
  std::vector<EFI_HANDLE> Markers = MarkerHandles();
  ASSERT_EQ(Markers.size(), 1u);
  bool Found = false;
  EXPECT_EQ(Firmware().ProtocolInterface(Markers[0], RegulatoryPublishedGuid, &Found), nullptr);
  EXPECT_TRUE(Found);
  EXPECT_EQ(Firmware().ProtocolInterface(Markers[0], VariableLockProtocolGuid, &Found), nullptr);
  EXPECT_FALSE(Found);
}

TEST_P(DriverBoot, EachScratchBufferIsTheOneReadIntoAndTheOneReleased) {
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::vector<FirmwareCall>& Calls = Firmware().Calls();
  size_t Publications = 0;
  for (size_t Index = 0; Index < Calls.size(); Index++) {
    if (Calls[Index].Service != FirmwareService::AllocatePool) {
      continue;
    }
    Publications++;
    const void* Block = Calls[Index].Pointer;
    ASSERT_LT(Index + 1, Calls.size());
    EXPECT_EQ(Calls[Index + 1].Service, FirmwareService::GetVariable);
    EXPECT_EQ(Calls[Index + 1].Pointer, Block);
    size_t Next = Index + 1;
    while (Next < Calls.size() && Calls[Next].Service != FirmwareService::FreePool) {
      Next++;
    }
    ASSERT_LT(Next, Calls.size());
    EXPECT_EQ(Calls[Next].Pointer, Block);
  }
  EXPECT_EQ(Publications, 11u);
}

TEST_P(DriverBoot, SecondBootWritesNothingLocksAgainAndInstallsTheMarkerOnANewHandle) {
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  std::vector<EFI_HANDLE> FirstMarkers = MarkerHandles();
  ASSERT_EQ(FirstMarkers.size(), 1u);
  VariableStore AfterFirstBoot = Firmware().Variables();

  Firmware().ResetPlatform();
  EXPECT_FALSE(Firmware().IsLocked(u"SPLC", WirelessVendorGuid));  // locks end with the reset
  ASSERT_EQ(Boot(), EFI_SUCCESS);

  EXPECT_EQ(Count(FirmwareService::SetVariable), 0u);
  EXPECT_EQ(Count(FirmwareService::RequestToLock), 11u);
  EXPECT_EQ(Firmware().LockRequests().size(), 11u);
  EXPECT_TRUE(Firmware().Variables() == AfterFirstBoot);
  EXPECT_EQ(Firmware().DescribedCalls(), DefaultBootCalls(EFI_SUCCESS, false));

  std::vector<EFI_HANDLE> SecondMarkers = MarkerHandles();
  ASSERT_EQ(SecondMarkers.size(), 1u);
  EXPECT_NE(SecondMarkers[0], FirstMarkers[0]);
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

TEST_P(DriverBoot, TheImageHandlePlaysNoPart) {
  ASSERT_EQ(Boot(nullptr), EFI_SUCCESS);
  VariableStore WithNull = Firmware().Variables();
  std::vector<std::string> CallsWithNull = Firmware().DescribedCalls();

  Firmware().Reset();
  EFI_HANDLE ImageHandle = Firmware().CreateHandle();
  ASSERT_EQ(Boot(ImageHandle), EFI_SUCCESS);
  EXPECT_TRUE(Firmware().Variables() == WithNull);
  EXPECT_EQ(Firmware().DescribedCalls(), CallsWithNull);
  std::vector<EFI_HANDLE> Markers = MarkerHandles();
  ASSERT_EQ(Markers.size(), 1u);
  EXPECT_NE(Markers[0], ImageHandle);
}

TEST_P(DriverBoot, WithoutTheLockProtocolOnlySplcIsWrittenAndTheRunEndsNotFound) {
  Firmware().SetLockProtocolPresent(false);
  EXPECT_EQ(Boot(), EFI_NOT_FOUND);
  const Publication& Splc = Publications()[0];
  EXPECT_EQ(Firmware().DescribedCalls(),
            (std::vector<std::string>{ExpectSetupRead(EFI_NOT_FOUND), ExpectAllocate(9),
                                      ExpectGet(u"SPLC", WirelessVendorGuid, 9, 9, EFI_NOT_FOUND),
                                      ExpectSet(u"SPLC", WirelessVendorGuid, Splc.DefaultData),
                                      ExpectLocateLock(EFI_NOT_FOUND), ExpectFree()}));
  EXPECT_EQ(Firmware().Variables().size(), 1u);
  EXPECT_EQ(StoredHex(u"SPLC", WirelessVendorGuid), HexFromBytes(Splc.DefaultData));
  EXPECT_FALSE(Firmware().IsLocked(u"SPLC", WirelessVendorGuid));
  EXPECT_TRUE(MarkerHandles().empty());
  EXPECT_EQ(Firmware().LiveBlocks(), 0u);
}

// A firmware that answers the lookup of a missing lock protocol without an error hands
// back no interface: the run ends as if the protocol were missing instead of calling
// through the NULL.
TEST_P(DriverBoot, ALockLookupWithoutAnInterfaceEndsTheRunNotFound) {
  const EFI_STATUS WarnWriteFailure = 3;
  for (EFI_STATUS Answer : {EFI_SUCCESS, WarnWriteFailure}) {
    SCOPED_TRACE(testing::Message() << "LocateProtocol answers " << Answer);
    PrepareBackend(Backend());
    Firmware().SetLockProtocolPresent(false);
    Firmware().ArmFault(FirmwareFault::Call(FirmwareService::LocateProtocol, 1, Answer));
    EXPECT_EQ(Boot(), EFI_NOT_FOUND);
    EXPECT_EQ(Firmware().DescribedCalls().back(), ExpectFree());
    EXPECT_EQ(Count(FirmwareService::RequestToLock), 0u);
    EXPECT_EQ(Count(FirmwareService::AllocatePool), 1u);
    EXPECT_FALSE(Firmware().IsLocked(u"SPLC", WirelessVendorGuid));
    EXPECT_TRUE(MarkerHandles().empty());
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);
  }
}

// Stored content that differs from the new content in any way (shorter, empty, longer,
// other bytes) is rewritten and locked, and the run goes on to succeed. Every other
// publication is already in place, so the one write is the stale variable's.
struct StaleVariableCase {
  size_t Publication;  // index into Publications()
  std::vector<UINT8> Stored;
  const char* What;
};

TEST_P(DriverBoot, AStaleStoredVariableIsRewrittenAndTheRunSucceeds) {
  const std::vector<StaleVariableCase> Cases = {
      {0, {0x00, 0xD0, 0x07, 0x00}, "shorter, equal to the first bytes"},
      {1, {0x00, 0x00, 0x33}, "shorter, other bytes"},
      {2, {}, "empty"},
      {3, std::vector<UINT8>(13, 0x00), "one byte longer"},
      {6, {0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},
       "WGDS of 20 bytes"},
      {8, {0x05}, "SADS of 1 byte under the Bluetooth GUID"},
      {9, std::vector<UINT8>(13, 0x01), "same length, other bytes"},
  };
  for (const StaleVariableCase& Case : Cases) {
    const Publication& Stale = Publications()[Case.Publication];
    SCOPED_TRACE(Stale.Label + ": " + Case.What);
    PrepareBackend(Backend());
    StoreDefaultPublications(Firmware());
    Firmware().PutVariable(Stale.Name, Stale.Guid, 7, Case.Stored);

    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(StoredHex(Stale.Name, Stale.Guid), HexFromBytes(Stale.DefaultData));
    EXPECT_TRUE(Firmware().IsLocked(Stale.Name, Stale.Guid));
    EXPECT_EQ(Count(FirmwareService::SetVariable), 1u);
    EXPECT_EQ(Count(FirmwareService::RequestToLock), 11u);
    EXPECT_EQ(MarkerHandles().size(), 1u);
    EXPECT_EQ(Firmware().LiveBlocks(), 0u);

    // The stale variable's own calls: a longer one is seen through EFI_BUFFER_TOO_SMALL
    // with its real size, a shorter one through its short size.
    bool Longer = Case.Stored.size() > Stale.DefaultData.size();
    std::vector<std::string> Expected =
        ExpectPublication(Stale, Stale.DefaultData, Case.Stored.size(), Longer ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS, true);
    std::vector<std::string> Calls = Firmware().DescribedCalls();
    size_t First = 1 + 5 * Case.Publication;  // the Setup read, then 5 calls per unchanged one
    ASSERT_GE(Calls.size(), First + Expected.size());
    EXPECT_EQ(std::vector<std::string>(Calls.begin() + First, Calls.begin() + First + Expected.size()), Expected);
  }
}

TEST_P(DriverBoot, EqualContentWithOtherAttributesIsNotRewrittenButLocked) {
  StoreDefaultPublications(Firmware());
  Firmware().PutVariable(u"WRDD", WirelessVendorGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                         {0x00, 0x50, 0x41});
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(Count(FirmwareService::SetVariable), 0u);
  EXPECT_EQ(Firmware().FindVariable(u"WRDD", WirelessVendorGuid)->Attributes, 6u);
  EXPECT_TRUE(Firmware().IsLocked(u"WRDD", WirelessVendorGuid));
}

// A failure at any publication step ends the run with exactly that status: the
// publications before it stay published and locked, the later ones are untouched (here
// they hold stale content that stays as it was), and the marker is absent.
struct StepFault {
  FirmwareService Service;
  EFI_STATUS Status;
};

TEST_P(DriverBoot, AFailureAtAnyPublicationStepEndsTheRunWithThatStatus) {
  const std::vector<StepFault> Faults = {
      {FirmwareService::AllocatePool, EFI_OUT_OF_RESOURCES}, {FirmwareService::GetVariable, EFI_DEVICE_ERROR},
      {FirmwareService::SetVariable, EFI_WRITE_PROTECTED},    {FirmwareService::LocateProtocol, EFI_NOT_FOUND},
      {FirmwareService::RequestToLock, EFI_ACCESS_DENIED},
  };
  const std::vector<UINT8> StaleByte = {0xAA};
  for (size_t Step = 0; Step < Publications().size(); Step++) {
    for (const StepFault& Fault : Faults) {
      SCOPED_TRACE(Publications()[Step].Label + " " + FirmwareServiceName(Fault.Service));
      PrepareBackend(Backend());
      for (const Publication& Variable : Publications()) {
        Firmware().PutVariable(Variable.Name, Variable.Guid, 7, StaleByte);  // every one needs a write
      }
      // The first GetVariable reads "Setup"; every publication makes one call of each service.
      size_t Call = Fault.Service == FirmwareService::GetVariable ? Step + 2 : Step + 1;
      Firmware().ArmFault(FirmwareFault::Call(Fault.Service, Call, Fault.Status));

      EXPECT_EQ(Boot(), Fault.Status);
      for (size_t Index = 0; Index < Publications().size(); Index++) {
        const Publication& Variable = Publications()[Index];
        SCOPED_TRACE(Variable.Label);
        bool Written = Index < Step || (Index == Step && (Fault.Service == FirmwareService::LocateProtocol ||
                                                          Fault.Service == FirmwareService::RequestToLock));
        EXPECT_EQ(StoredHex(Variable.Name, Variable.Guid),
                  HexFromBytes(Written ? Variable.DefaultData : StaleByte));
        EXPECT_EQ(Firmware().IsLocked(Variable.Name, Variable.Guid), Index < Step);
      }
      // Nothing after the failing step was even read: the failed call (and the release
      // of its scratch buffer, once one was had) ends the log.
      const std::vector<FirmwareCall>& Calls = Firmware().Calls();
      ASSERT_FALSE(Calls.empty());
      size_t Last = Fault.Service == FirmwareService::AllocatePool ? Calls.size() - 1 : Calls.size() - 2;
      EXPECT_EQ(Calls[Last].Service, Fault.Service);
      EXPECT_TRUE(Calls[Last].Injected);
      EXPECT_EQ(Calls.back().Service,
                Fault.Service == FirmwareService::AllocatePool ? FirmwareService::AllocatePool : FirmwareService::FreePool);
      EXPECT_EQ(Count(FirmwareService::GetVariable), Fault.Service == FirmwareService::AllocatePool ? Step + 1 : Step + 2);
      EXPECT_EQ(Count(FirmwareService::InstallMultipleProtocolInterfaces), 0u);
      EXPECT_TRUE(MarkerHandles().empty());
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
    }
  }
}

TEST_P(DriverBoot, AFailedMarkerInstallIsTheRunsStatusAndTheVariablesStay) {
  Firmware().ArmFault(FirmwareFault::Call(FirmwareService::InstallMultipleProtocolInterfaces, 1, EFI_OUT_OF_RESOURCES));
  EXPECT_EQ(Boot(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Firmware().Variables().size(), 11u);
  EXPECT_EQ(Firmware().LockRequests().size(), 11u);
  EXPECT_TRUE(MarkerHandles().empty());
  EXPECT_EQ(Firmware().DescribedCalls().back(), Injected(ExpectInstallMarker(EFI_OUT_OF_RESOURCES)));
}

TEST_P(DriverBoot, AWarningFromAStepLetsTheRunGoOn) {
  const EFI_STATUS WarnWriteFailure = 3;
  Firmware().ArmFault(FirmwareFault::Call(FirmwareService::RequestToLock, 1, WarnWriteFailure));
  EXPECT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(Firmware().LockRequests().size(), 11u);
  EXPECT_EQ(MarkerHandles().size(), 1u);
}

// "Setup" decides the published data; when it cannot be read the defaults are used.
TEST_P(DriverBoot, UnreadableSetupGivesTheDefaults) {
  struct Case {
    const char* What;
    size_t SetupSize;  // 0: no "Setup"
    EFI_STATUS ReadFault;
    EFI_STATUS ExpectedRead;
  };
  const std::vector<Case> Cases = {
      {"missing", 0, EFI_SUCCESS, EFI_NOT_FOUND},
      {"one byte longer than 3382", 3383, EFI_SUCCESS, EFI_BUFFER_TOO_SMALL},
      {"read fails", 3382, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(Row.What);
    PrepareBackend(Backend());
    if (Row.SetupSize != 0) {
      PutSetup(std::vector<UINT8>(Row.SetupSize, 0x11));
    }
    if (Row.ReadFault != EFI_SUCCESS) {
      Firmware().ArmFault(FirmwareFault::Call(FirmwareService::GetVariable, 1, Row.ReadFault));
    }
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(Firmware().DescribedCalls()[0],
              ExpectSetupRead(Row.ExpectedRead, Row.SetupSize > 3382 ? Row.SetupSize : 3382) +
                  (Row.ReadFault != EFI_SUCCESS ? " injected" : ""));
    for (const Publication& Variable : Publications()) {
      SCOPED_TRACE(Variable.Label);
      EXPECT_EQ(StoredHex(Variable.Name, Variable.Guid), HexFromBytes(Variable.DefaultData));
    }
  }
}

// A "Setup" whose every byte is its offset's low byte plus one, so each published byte
// shows where it came from.
std::vector<UINT8> NumberedSetup(size_t Size) {
  std::vector<UINT8> Setup(Size);
  for (size_t Offset = 0; Offset < Size; Offset++) {
    Setup[Offset] = static_cast<UINT8>(Offset + 1);
  }
  return Setup;
}

std::string SetupBytes(const std::vector<UINT8>& Setup, size_t Offset, size_t Count) {
  return HexFromBytes(Setup.data() + Offset, Count);
}

TEST_P(DriverBoot, AFullSetupFeedsEveryVariable) {
  std::vector<UINT8> Setup = NumberedSetup(3382);
  Setup[0x442] = 7;  // SPLC selector
  Setup[0x44D] = 7;  // WRDD selector
  PutSetup(Setup);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(StoredHex(u"SPLC", WirelessVendorGuid), "00" + SetupBytes(Setup, 0x443, 2) + "0000" + SetupBytes(Setup, 0x445, 4));
  EXPECT_EQ(StoredHex(u"WAND", WirelessVendorGuid),
            "0000" + SetupBytes(Setup, 0x449, 2) + "00" + SetupBytes(Setup, 0x44B, 2));
  EXPECT_EQ(StoredHex(u"WRDD", WirelessVendorGuid), "00" + SetupBytes(Setup, 0x44E, 2));
  EXPECT_EQ(StoredHex(u"WRDS", WirelessVendorGuid), "00" + SetupBytes(Setup, 0x453, 11));
  EXPECT_EQ(StoredHex(u"BRDS", BluetoothVendorGuid), "00" + SetupBytes(Setup, 0x492, 5) + SetupBytes(Setup, 0x51C, 2));
  EXPECT_EQ(StoredHex(u"EWRD", WirelessVendorGuid), "00" + SetupBytes(Setup, 0x45E, 32));
  EXPECT_EQ(StoredHex(u"WGDS", WirelessVendorGuid), "00" + SetupBytes(Setup, 0x47E, 18));
  for (const EFI_GUID* Guid : {&WirelessVendorGuid, &BluetoothVendorGuid}) {
    EXPECT_EQ(StoredHex(u"SADS", *Guid), "00" + SetupBytes(Setup, 0x51B, 1));
    EXPECT_EQ(StoredHex(u"GPC", *Guid), std::string(26, '0'));
  }
}

// The golden table's Setups publish its fixed bytes, on both backends; a variable laid
// out from a wrong field or offset differs here whatever the image code computes.
TEST_P(DriverBoot, TheGoldenSetupsPublishTheGoldenBytes) {
  struct Case {
    const char* What;
    std::optional<std::vector<UINT8>> Setup;
    GoldenSetup Expected;
  };
  const std::vector<Case> Cases = {
      {"no Setup", std::nullopt, GoldenSetup::Defaults},
      {"patterned, 3382 bytes", PatternedSetup(3382), GoldenSetup::Patterned},
      {"patterned, 1200 bytes", PatternedSetup(1200), GoldenSetup::Patterned1200},
      {"patterned, 3383 bytes", PatternedSetup(3383), GoldenSetup::Defaults},
  };
  for (const Case& Row : Cases) {
    SCOPED_TRACE(Row.What);
    PrepareBackend(Backend());
    if (Row.Setup) PutSetup(*Row.Setup);
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    for (const GoldenPublication& Golden : GoldenPublications(Row.Expected)) {
      std::u16string Name(Golden.Name.begin(), Golden.Name.end());
      EXPECT_EQ(StoredHex(Name, Golden.Guid), HexFromBytes(Golden.Data)) << PublicationName(Golden.Name, Golden.Guid);
    }
  }
}

TEST_P(DriverBoot, SelectorsOtherThanSevenZeroTheirVariables) {
  const std::vector<UINT8> Selectors = {0, 6, 8, 0xFF};
  for (UINT8 Selector : Selectors) {
    SCOPED_TRACE(testing::Message() << "selector " << int(Selector));
    PrepareBackend(Backend());
    std::vector<UINT8> Setup = NumberedSetup(3382);
    Setup[0x442] = Selector;
    Setup[0x44D] = Selector;
    PutSetup(Setup);
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(StoredHex(u"SPLC", WirelessVendorGuid), std::string(18, '0'));
    EXPECT_EQ(StoredHex(u"WRDD", WirelessVendorGuid), "000000");
    // WAND bytes 1 and 4 are 0 whatever the settings.
    EXPECT_EQ(StoredHex(u"WAND", WirelessVendorGuid).substr(2, 2), "00");
    EXPECT_EQ(StoredHex(u"WAND", WirelessVendorGuid).substr(8, 2), "00");
  }
}

TEST_P(DriverBoot, ASetupOf1200BytesLeavesTheLaterFieldsZero) {
  std::vector<UINT8> Setup = NumberedSetup(1200);
  Setup[0x442] = 7;
  PutSetup(Setup);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(Firmware().DescribedCalls()[0], ExpectSetupRead(EFI_SUCCESS, 1200));
  EXPECT_EQ(StoredHex(u"SPLC", WirelessVendorGuid), "00" + SetupBytes(Setup, 0x443, 2) + "0000" + SetupBytes(Setup, 0x445, 4));
  EXPECT_EQ(StoredHex(u"WGDS", WirelessVendorGuid), "00" + SetupBytes(Setup, 0x47E, 18));
  // Offsets 0x51B to 0x51D lie beyond 1200 bytes.
  EXPECT_EQ(StoredHex(u"SADS", WirelessVendorGuid), "0000");
  EXPECT_EQ(StoredHex(u"SADS", BluetoothVendorGuid), "0000");
  EXPECT_EQ(StoredHex(u"BRDS", BluetoothVendorGuid), "00" + SetupBytes(Setup, 0x492, 5) + "0000");
}

TEST_P(DriverBoot, TheIgnoredSetupBytesChangeNothing) {
  std::vector<UINT8> Setup = NumberedSetup(3382);
  PutSetup(Setup);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  VariableStore Plain = Firmware().Variables();
  Plain.erase(VariableKey{u"Setup", PlatformSetupGuid});

  PrepareBackend(Backend());
  for (size_t Offset : {0x450u, 0x451u, 0x452u, 0x490u, 0x491u, 0x441u, 0x497u, 0x51Au, 0x51Eu}) {
    Setup[Offset] ^= 0xFF;
  }
  PutSetup(Setup);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  VariableStore Changed = Firmware().Variables();
  Changed.erase(VariableKey{u"Setup", PlatformSetupGuid});
  EXPECT_TRUE(Changed == Plain);
}

INSTANTIATE_ON_EVERY_BACKEND(DriverBoot);

}  // namespace
