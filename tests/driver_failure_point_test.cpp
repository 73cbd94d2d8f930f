// Where a failed firmware call leaves a boot, measured against the clean run of the same
// boot: for every call of a first and of a later boot and every error that service can
// return, on every library backend, the calls before the failure are the clean run's call
// for call, the store and the locks hold exactly what those calls did, the only call
// after it is the release of the scratch buffer it held, and no pool is left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/firmware/simulated_firmware.h"
#include "host/firmware/variable_store.h"
#include "platform/guids.h"
#include "tests/support/firmware_calls.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/library_backends.h"
#include "tests/support/text_util.h"

namespace {

// The stores a boot starts from: the first boot, where every publication writes, and a
// later boot, where every publication finds its content and only locks.
struct StartingStore {
  const char* Name;
  bool Published;  // the defaults of an earlier boot are stored
};
const StartingStore StartingStores[] = {{"first boot", false}, {"later boot", true}};

// Everything a boot leaves behind that a test can see.
struct BootOutcome {
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<FirmwareCall> Calls;
  std::vector<std::string> Described;
  VariableStore Variables;
  std::vector<LockRequest> Locks;
  size_t MarkerHandles = 0;
  size_t LiveBlocks = 0;
};

// "SPLC/92daaf2f-...": a lock request, comparable as one text.
std::u16string LockName(const std::u16string& Name, const EFI_GUID& Guid) {
  return Name + u"/" + Wide(GuidText(Guid));
}

// Adds to Variables and Locked what the first Count calls did: only the SetVariable and
// RequestToLock calls that succeeded change them.
void ApplyCalls(const std::vector<FirmwareCall>& Calls, size_t Count, VariableStore* Variables,
                std::vector<std::u16string>* Locked) {
  for (size_t Index = 0; Index < Count; Index++) {
    const FirmwareCall& Call = Calls[Index];
    if (EFI_ERROR(Call.Status)) continue;
    if (Call.Service == FirmwareService::SetVariable) {
      (*Variables)[VariableKey{Call.Name, Call.Guids.at(0)}] = StoredVariable{Call.Attributes, Call.Data};
    } else if (Call.Service == FirmwareService::RequestToLock) {
      Locked->push_back(LockName(Call.Name, Call.Guids.at(0)));
    }
  }
}

std::vector<std::u16string> LockNames(const std::vector<LockRequest>& Locks) {
  std::vector<std::u16string> Names;
  for (const LockRequest& Lock : Locks) Names.push_back(LockName(Lock.Name, Lock.Guid));
  return Names;
}

std::string StoreText(const VariableStore& Variables) {
  std::string Text;
  for (const auto& [Key, Variable] : Variables) {
    Text += Narrow(Key.Name) + "-" + GuidText(Key.Guid) + " " +
            std::to_string(Variable.Attributes) + " " + HexFromBytes(Variable.Data) + "\n";
  }
  return Text;
}

class DriverFailurePoint : public BackendTest {
 protected:
  // A boot whose release the firmware refused leaves that block with the firmware.
  void TearDown() override {
    BackendTest::TearDown();
    Firmware().Reset();
  }

  // Resets the firmware, stores Start, arms the fault (CallNumber 0: none) and boots.
  BootOutcome Boot(const StartingStore& Start, size_t CallNumber, EFI_STATUS Status) {
    PrepareBackend(Backend());
    if (Start.Published) StoreDefaultPublications(Firmware());
    if (CallNumber != 0) Firmware().ArmFault(FirmwareFault::CallOverall(CallNumber, Status));
    BootOutcome Outcome;
    Outcome.Status = Backend().Entry(Firmware().CreateHandle(), Firmware().SystemTable());
    Outcome.Calls = Firmware().Calls();
    Outcome.Described = Firmware().DescribedCalls();
    Outcome.Variables = Firmware().Variables();
    Outcome.Locks = Firmware().LockRequests();
    Outcome.MarkerHandles = Firmware().HandlesWithProtocol(RegulatoryPublishedGuid).size();
    Outcome.LiveBlocks = Firmware().LiveBlocks();
    return Outcome;
  }

  VariableStore StartVariables(const StartingStore& Start) {
    PrepareBackend(Backend());
    if (Start.Published) StoreDefaultPublications(Firmware());
    return Firmware().Variables();
  }
};

// A clean run is what the faulted runs are compared with; check it is the run it should be.
TEST_P(DriverFailurePoint, TheCleanRunsPublishEverything) {
  for (const StartingStore& Start : StartingStores) {
    SCOPED_TRACE(Start.Name);
    BootOutcome Clean = Boot(Start, 0, EFI_SUCCESS);
    EXPECT_EQ(Clean.Status, EFI_SUCCESS);
    EXPECT_EQ(Clean.Locks.size(), Publications().size());
    EXPECT_EQ(Clean.MarkerHandles, 1u);
    EXPECT_EQ(Clean.LiveBlocks, 0u);
    // "Setup", eleven publications of five or six calls each, the marker.
    EXPECT_EQ(Clean.Calls.size(), 1 + Publications().size() * (Start.Published ? 5 : 6) + 1);
  }
}

// A failure the run must stop at: the run returns that very status (a failed allocation
// reaches the driver as no memory, EFI_OUT_OF_RESOURCES); the calls before it
// are the clean run's; after it comes at most the release of the publication's scratch
// buffer; the store holds exactly what the calls before it wrote; no marker; no pool.
TEST_P(DriverFailurePoint, AnErrorAtAnyCallEndsTheRunThereWithThatStatus) {
  for (const StartingStore& Start : StartingStores) {
    const BootOutcome Clean = Boot(Start, 0, EFI_SUCCESS);
    const VariableStore Initial = StartVariables(Start);
    for (size_t Index = 0; Index < Clean.Calls.size(); Index++) {
      const FirmwareCall& Target = Clean.Calls[Index];
      const bool SetupRead = Target.Service == FirmwareService::GetVariable && Target.Name == u"Setup";
      for (EFI_STATUS Status : ServiceErrors(Target.Service)) {
        // Faults the run goes on past are swept in the next test.
        if (SetupRead || Target.Service == FirmwareService::FreePool) continue;
        if (Target.Service == FirmwareService::GetVariable && (Status == EFI_NOT_FOUND || Status == EFI_BUFFER_TOO_SMALL)) {
          continue;
        }
        SCOPED_TRACE(std::string(Start.Name) + ": call " + std::to_string(Index + 1) + " " + Clean.Described[Index] +
                     " fails with " + HexNumber(Status));
        BootOutcome Faulted = Boot(Start, Index + 1, Status);

        EXPECT_EQ(Faulted.Status, Target.Service == FirmwareService::AllocatePool ? EFI_OUT_OF_RESOURCES : Status);
        ASSERT_GT(Faulted.Calls.size(), Index);
        for (size_t Before = 0; Before < Index; Before++) {
          EXPECT_EQ(Faulted.Described[Before], Clean.Described[Before]) << "call " << Before + 1;
        }
        const FirmwareCall& Failed = Faulted.Calls[Index];
        EXPECT_EQ(Failed.Service, Target.Service);
        EXPECT_TRUE(Failed.Name == Target.Name);
        EXPECT_EQ(Failed.Status, Status);
        EXPECT_TRUE(Failed.Injected);
        // Within a publication the scratch buffer is held from its allocation on; the
        // failure of that allocation or of the marker leaves nothing to release.
        bool HoldsScratch = Target.Service != FirmwareService::AllocatePool &&
                            Target.Service != FirmwareService::InstallMultipleProtocolInterfaces;
        ASSERT_EQ(Faulted.Calls.size(), Index + 1 + (HoldsScratch ? 1 : 0));
        if (HoldsScratch) {
          const FirmwareCall& Release = Faulted.Calls.back();
          EXPECT_EQ(Release.Service, FirmwareService::FreePool);
          // The block released is the one this publication allocated.
          const FirmwareCall* Allocation = nullptr;
          for (size_t Earlier = 0; Earlier < Index; Earlier++) {
            if (Faulted.Calls[Earlier].Service == FirmwareService::AllocatePool) Allocation = &Faulted.Calls[Earlier];
          }
          ASSERT_NE(Allocation, nullptr);
          EXPECT_EQ(Release.Pointer, Allocation->Pointer);
        }

        VariableStore Expected = Initial;
        std::vector<std::u16string> ExpectedLocks;
        ApplyCalls(Clean.Calls, Index, &Expected, &ExpectedLocks);
        EXPECT_EQ(StoreText(Faulted.Variables), StoreText(Expected));
        EXPECT_TRUE(LockNames(Faulted.Locks) == ExpectedLocks);
        EXPECT_EQ(Faulted.MarkerHandles, 0u);
        EXPECT_EQ(Faulted.LiveBlocks, 0u);
      }
    }
  }
}

// Failures the run goes on past, each for its reason: an unreadable "Setup" selects the
// defaults (here the same data as the clean run, which has no "Setup"); a publication's
// read answering "not found" or "longer" makes it write (the same content again); a
// refused release changes nothing the driver decides (the firmware keeps that one block).
TEST_P(DriverFailurePoint, FailuresTheRunGoesOnPastLeaveTheCleanOutcome) {
  for (const StartingStore& Start : StartingStores) {
    const BootOutcome Clean = Boot(Start, 0, EFI_SUCCESS);
    for (size_t Index = 0; Index < Clean.Calls.size(); Index++) {
      const FirmwareCall& Target = Clean.Calls[Index];
      const bool SetupRead = Target.Service == FirmwareService::GetVariable && Target.Name == u"Setup";
      for (EFI_STATUS Status : ServiceErrors(Target.Service)) {
        const bool RereadsAsMissing = Target.Service == FirmwareService::GetVariable &&
                                      (Status == EFI_NOT_FOUND || Status == EFI_BUFFER_TOO_SMALL);
        if (!SetupRead && !RereadsAsMissing && Target.Service != FirmwareService::FreePool) continue;
        SCOPED_TRACE(std::string(Start.Name) + ": call " + std::to_string(Index + 1) + " " + Clean.Described[Index] +
                     " fails with " + HexNumber(Status));
        BootOutcome Faulted = Boot(Start, Index + 1, Status);

        EXPECT_EQ(Faulted.Status, EFI_SUCCESS);
        EXPECT_EQ(StoreText(Faulted.Variables), StoreText(Clean.Variables));
        EXPECT_TRUE(LockNames(Faulted.Locks) == LockNames(Clean.Locks));
        EXPECT_EQ(Faulted.MarkerHandles, 1u);
        ASSERT_GT(Faulted.Calls.size(), Index);
        EXPECT_TRUE(Faulted.Calls[Index].Injected);
        for (size_t Before = 0; Before < Index; Before++) {
          EXPECT_EQ(Faulted.Described[Before], Clean.Described[Before]) << "call " << Before + 1;
        }
        // A later boot's publication that reads as missing writes once more than the clean
        // run; past that write, and for every other fault here, the run is the clean run's
        // call for call.
        const size_t Extra = RereadsAsMissing && !SetupRead && Start.Published ? 1 : 0;
        ASSERT_EQ(Faulted.Described.size(), Clean.Described.size() + Extra);
        if (Extra != 0) {
          EXPECT_EQ(Faulted.Calls[Index + 1].Service, FirmwareService::SetVariable);
          EXPECT_TRUE(Faulted.Calls[Index + 1].Data == Clean.Variables.at(VariableKey{Target.Name, Target.Guids.at(0)}).Data);
        }
        for (size_t After = Index + 1; After < Clean.Described.size(); After++) {
          EXPECT_EQ(Faulted.Described[After + Extra], Clean.Described[After]) << "call " << After + 1;
        }
        EXPECT_EQ(Faulted.LiveBlocks, Target.Service == FirmwareService::FreePool ? 1u : 0u);
      }
    }
  }
}

INSTANTIATE_ON_EVERY_BACKEND(DriverFailurePoint);

}  // namespace
