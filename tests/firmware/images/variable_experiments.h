// Variable-service calls whose answers tell one firmware from another, made in order on
// one scratch variable that no one else uses, with the answers U-Boot 2023.01 gives.
// The probe makes them on U-Boot and prints each answer; the simulated firmware's test
// makes the same calls on the simulation and expects the same answers.
#pragma once
#include "platform/uefi.h"

// "VariableExperiment" under its own GUID, 7F3C6C52-2E4B-4C36-9B0E-5C1B0F6A9D21.
inline constexpr CHAR16 ExperimentVariableName[] = u"VariableExperiment";
inline constexpr EFI_GUID ExperimentVariableGuid = {
    0x7F3C6C52, 0x2E4B, 0x4C36, {0x9B, 0x0E, 0x5C, 0x1B, 0x0F, 0x6A, 0x9D, 0x21}};

enum VariableExperimentCall : UINT8 {
  ExperimentSet,             // SetVariable(Attributes, Size bytes of 0xA5)
  ExperimentGet,             // GetVariable with an attributes pointer and a Size-byte buffer
  ExperimentGetNoAttributes  // the same with NULL for the attributes
};

struct VariableExperiment {
  UINT8 Call;  // a VariableExperimentCall
  UINT32 Attributes;
  UINT32 Size;
  EFI_STATUS Status;          // the answer
  UINT32 SizeOut;             // Get: the size handed back (Success and Buffer Too Small)
  UINT32 AttributesOut;       // ExperimentGet with Success or Buffer Too Small: the attributes handed back
};

// Attribute bits beyond the three the driver writes.
inline constexpr UINT32 ExperimentHardwareErrorRecord = 0x08;
inline constexpr UINT32 ExperimentAuthenticatedWrite = 0x10;
inline constexpr UINT32 ExperimentTimeBasedAuthenticatedWrite = 0x20;
inline constexpr UINT32 ExperimentAppendWrite = 0x40;
inline constexpr UINT32 ExperimentEnhancedAuthenticatedAccess = 0x80;

inline constexpr VariableExperiment VariableExperiments[] = {
    // Runtime access without boot-service access, and the bits U-Boot does not support.
    {ExperimentSet, 0x4, 1, EFI_INVALID_PARAMETER, 0, 0},
    {ExperimentSet, 0x5, 1, EFI_INVALID_PARAMETER, 0, 0},
    {ExperimentSet, 0x7 | ExperimentAuthenticatedWrite, 1, EFI_INVALID_PARAMETER, 0, 0},
    {ExperimentSet, 0x7 | ExperimentTimeBasedAuthenticatedWrite, 1, EFI_INVALID_PARAMETER, 0, 0},
    {ExperimentSet, 0x7 | ExperimentEnhancedAuthenticatedAccess, 1, EFI_INVALID_PARAMETER, 0, 0},
    {ExperimentSet, 0x7 | 0x100, 1, EFI_INVALID_PARAMETER, 0, 0},
    // Appending to a variable that does not exist.
    {ExperimentSet, 0x7 | ExperimentAppendWrite, 1, EFI_NOT_FOUND, 0, 0},
    {ExperimentGet, 0, 16, EFI_NOT_FOUND, 16, 0},
    // Created; read with a buffer too small, then whole, with and without attributes.
    {ExperimentSet, 0x7, 4, EFI_SUCCESS, 0, 0},
    {ExperimentGet, 0, 2, EFI_BUFFER_TOO_SMALL, 4, 0x7},
    {ExperimentGet, 0, 16, EFI_SUCCESS, 4, 0x7},
    {ExperimentGetNoAttributes, 0, 16, EFI_SUCCESS, 4, 0},
    // Rewritten with other attributes; appended to; deleted by a size of 0.
    {ExperimentSet, 0x3, 4, EFI_INVALID_PARAMETER, 0, 0},
    {ExperimentSet, 0x7 | ExperimentAppendWrite, 2, EFI_SUCCESS, 0, 0},
    {ExperimentGet, 0, 16, EFI_SUCCESS, 6, 0x7},
    {ExperimentSet, 0x7, 0, EFI_SUCCESS, 0, 0},
    {ExperimentGet, 0, 16, EFI_NOT_FOUND, 16, 0},
    {ExperimentSet, 0x7, 0, EFI_NOT_FOUND, 0, 0},
    // Non-volatile without boot-service access, and the hardware error record bit.
    {ExperimentSet, 0x1, 1, EFI_SUCCESS, 0, 0},
    {ExperimentGet, 0, 16, EFI_SUCCESS, 1, 0x1},
    {ExperimentSet, 0x1, 0, EFI_SUCCESS, 0, 0},
    {ExperimentSet, 0x7 | ExperimentHardwareErrorRecord, 1, EFI_SUCCESS, 0, 0},
    {ExperimentGet, 0, 16, EFI_SUCCESS, 1, 0xF},
    {ExperimentSet, 0x7 | ExperimentHardwareErrorRecord, 0, EFI_SUCCESS, 0, 0},
    // The store's size: a variable near 16 KiB does not fit, a smaller one does.
    {ExperimentSet, 0x7, 16384, EFI_OUT_OF_RESOURCES, 0, 0},
    {ExperimentSet, 0x7, 8192, EFI_SUCCESS, 0, 0},
    {ExperimentSet, 0x7, 0, EFI_SUCCESS, 0, 0},
};
inline constexpr UINTN VariableExperimentCount = sizeof(VariableExperiments) / sizeof(VariableExperiments[0]);
