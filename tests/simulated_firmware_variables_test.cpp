// The simulated firmware's variable services against what U-Boot answers: the same
// experiments the probe makes on U-Boot, with the answers recorded there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/hex_text.h"
#include "host/firmware/simulated_firmware.h"
#include "tests/firmware/images/variable_experiments.h"

namespace {

// Replays a table of variable-service calls against the simulated firmware and compares each
// status, and for reads the size and attributes, with the recorded answers. The firmware is reset
// once, before the loop, so a row sees the variable as earlier rows left it and the table's order
// matters. The second test appends through the services and then inspects the store directly.
TEST(SimulatedFirmwareVariables, AnswerTheExperimentsAsUbootDoes) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  EFI_RUNTIME_SERVICES* Services = Firmware.RuntimeServices();
  std::vector<UINT8> Buffer(16384);
  for (size_t Index = 0; Index < VariableExperimentCount; Index++) {
    const VariableExperiment& Row = VariableExperiments[Index];
    SCOPED_TRACE("experiment " + std::to_string(Index) + ", attributes " + HexNumber(Row.Attributes) + ", size " +
                 std::to_string(Row.Size));
    UINTN Size = Row.Size;
    UINT32 Attributes = 0;
    EFI_STATUS Status;
    if (Row.Call == ExperimentSet) {
      // No row may be larger than the 16384 bytes of Buffer, since the fill has no bounds check.
      std::fill(Buffer.begin(), Buffer.begin() + Row.Size, 0xA5);
      Status = Services->SetVariable(ExperimentVariableName, &ExperimentVariableGuid, Row.Attributes, Size,
                                     Buffer.data());
    } else {
      // A read of the other kind passes null for the optional attributes output, and Attributes is
      // then not compared.
      Status = Services->GetVariable(ExperimentVariableName, &ExperimentVariableGuid,
                                     Row.Call == ExperimentGet ? &Attributes : nullptr, &Size, Buffer.data());
    }
    EXPECT_EQ(Status, Row.Status);
    // SetVariable takes its size by value, so only reads have a size to check.
    if (Row.Call != ExperimentSet) {
      EXPECT_EQ(Size, Row.SizeOut);
    }
    if (Row.Call == ExperimentGet) {
      EXPECT_EQ(Attributes, Row.AttributesOut);
    }
  }
}

// Appending adds the bytes behind the stored ones and keeps the attributes.
TEST(SimulatedFirmwareVariables, AppendAddsBehindTheStoredBytes) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  const UINT8 First[] = {1, 2};
  const UINT8 Second[] = {3};
  EFI_RUNTIME_SERVICES* Services = Firmware.RuntimeServices();
  ASSERT_EQ(Services->SetVariable(u"Appended", &ExperimentVariableGuid, 7, sizeof(First), First), EFI_SUCCESS);
  // The append flag is expected to act on this request only, not to be stored with the 7.
  ASSERT_EQ(Services->SetVariable(u"Appended", &ExperimentVariableGuid, 7 | ExperimentAppendWrite, sizeof(Second),
                                  Second),
            EFI_SUCCESS);
  const StoredVariable* Stored = Firmware.FindVariable(u"Appended", ExperimentVariableGuid);
  ASSERT_NE(Stored, nullptr);
  EXPECT_EQ(Stored->Attributes, 7u);
  EXPECT_EQ(Stored->Data, (std::vector<UINT8>{1, 2, 3}));
}

}  // namespace
