// Every firmware call of a first boot made to fail, with each error status that call
// could return: the boot stops with exactly that status (a failed allocation as
// EFI_OUT_OF_RESOURCES), nothing after the failure point changes, and no pool is left
// behind. Failures the driver rightly rides out (an unreadable "Setup", a refused
// release, a read that says "missing" or "longer") let the boot succeed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/firmware/simulated_firmware.h"
#include "platform/guids.h"
#include "tests/support/firmware_calls.h"
#include "tests/support/firmware_fixtures.h"
#include "tests/support/library_backends.h"
#include "tests/support/text_util.h"

namespace {

class DriverFaultSweep : public BackendTest {
 protected:
  EFI_STATUS Boot() { return Backend().Entry(nullptr, Firmware().SystemTable()); }
};

TEST_P(DriverFaultSweep, EveryCallFailingWithEachOfItsErrors) {
  PrepareBackend(Backend());
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::vector<FirmwareCall> Clean = Firmware().Calls();
  ASSERT_EQ(Clean.size(), 68u);  // the Setup read, six calls per publication, the marker

  size_t Current = 0;  // the publication (from 1) the call at Index belongs to; 0: none yet
  for (size_t Index = 0; Index < Clean.size(); Index++) {
    const FirmwareCall& Target = Clean[Index];
    if (Target.Service == FirmwareService::AllocatePool) {
      Current++;
    }
    for (EFI_STATUS Status : ServiceErrors(Target.Service)) {
      SCOPED_TRACE(testing::Message() << "call " << Index + 1 << " " << DescribeCall(Target) << " fails with 0x"
                                      << std::hex << Status);
      PrepareBackend(Backend());
      Firmware().ArmFault(FirmwareFault::CallOverall(Index + 1, Status));
      EFI_STATUS Result = Boot();

      bool SetupRead = Index == 0;
      bool Release = Target.Service == FirmwareService::FreePool;
      // A publication's read that says "missing" or "longer" only leads to the write that
      // an empty store needs anyway.
      bool ReadStillWrites = Target.Service == FirmwareService::GetVariable && !SetupRead &&
                             (Status == EFI_NOT_FOUND || Status == EFI_BUFFER_TOO_SMALL);
      if (SetupRead || ReadStillWrites || Release) {
        // The driver goes on: the defaults for an unreadable "Setup", a write for a read
        // that says "missing" or "longer", and a refused release changes nothing it does.
        EXPECT_EQ(Result, EFI_SUCCESS);
        EXPECT_EQ(Firmware().Variables().size(), 11u);
        EXPECT_EQ(Firmware().HandlesWithProtocol(RegulatoryPublishedGuid).size(), 1u);
        EXPECT_EQ(Firmware().CallCount(FirmwareService::FreePool), 11u);
        EXPECT_EQ(Firmware().LiveBlocks(), Release ? 1u : 0u);  // only the block the firmware kept
        continue;
      }

      // PoolAllocate reports any failed allocation as NULL, which PublishVariable answers
      // with EFI_OUT_OF_RESOURCES; every other failure comes back as it was.
      EXPECT_EQ(Result, Target.Service == FirmwareService::AllocatePool ? EFI_OUT_OF_RESOURCES : Status);
      EXPECT_TRUE(Firmware().HandlesWithProtocol(RegulatoryPublishedGuid).empty());
      EXPECT_EQ(Firmware().LiveBlocks(), 0u);
      // Nothing after the failing call but the release of its scratch buffer.
      const std::vector<FirmwareCall>& Calls = Firmware().Calls();
      bool ScratchHeld = Target.Service != FirmwareService::AllocatePool &&
                         Target.Service != FirmwareService::InstallMultipleProtocolInterfaces;
      ASSERT_EQ(Calls.size(), Index + 1 + (ScratchHeld ? 1 : 0));
      EXPECT_TRUE(Calls[Index].Injected);
      if (ScratchHeld) {
        EXPECT_EQ(Calls.back().Service, FirmwareService::FreePool);
      }
      if (Target.Service == FirmwareService::InstallMultipleProtocolInterfaces) {
        EXPECT_EQ(Firmware().Variables().size(), 11u);
        continue;
      }
      bool FailingOneWritten =
          Target.Service == FirmwareService::LocateProtocol || Target.Service == FirmwareService::RequestToLock;
      for (size_t Step = 0; Step < Publications().size(); Step++) {
        const Publication& Variable = Publications()[Step];
        bool Earlier = Step + 1 < Current;
        bool Written = Earlier || (Step + 1 == Current && FailingOneWritten);
        const StoredVariable* Stored = Firmware().FindVariable(Variable.Name, Variable.Guid);
        EXPECT_EQ(Stored != nullptr, Written) << Variable.Label;
        if (Stored != nullptr) {
          EXPECT_EQ(HexFromBytes(Stored->Data), HexFromBytes(Variable.DefaultData)) << Variable.Label;
        }
        EXPECT_EQ(Firmware().IsLocked(Variable.Name, Variable.Guid), Earlier) << Variable.Label;
      }
    }
  }
}

INSTANTIATE_ON_EVERY_BACKEND(DriverFaultSweep);

}  // namespace
