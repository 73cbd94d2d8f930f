// The driver's main routine: reads "Setup", publishes the eleven regulatory variables
// and installs the marker protocol; and the layouts it publishes them in.
#pragma once
#include "platform/uefi.h"
#include "regulatory/settings.h"

// Returns EFI_SUCCESS when every variable was published and locked and the marker was
// installed; otherwise the first error status met, with nothing published undone.
EFI_STATUS PublishRegulatoryVariables();

// The nine variables, in the order their data is laid out.
enum RegulatoryVariableIndex : UINT8 {
  SplcVariable,
  WandVariable,
  WrddVariable,
  WrdsVariable,
  BrdsVariable,
  EwrdVariable,
  WgdsVariable,
  SadsVariable,
  GpcVariable,
  RegulatoryVariableCount
};

struct RegulatoryVariableLayout {
  const CHAR16* Name;
  UINT8 Size;  // bytes of data
};
extern const RegulatoryVariableLayout RegulatoryVariableLayouts[RegulatoryVariableCount];
#define RegulatoryLargestVariable 33

// No selector decides the placement.
#define RegulatoryNoSelector 0xFFu

// Width bytes of the RegulatorySettings record, from RecordOffset, copied to DataOffset
// of a variable's data; when SelectorOffset names a record byte, only while that byte is
// RegulatorySelectorPublishes. Every data byte that no placement fills is 0. The
// publisher lays the variables out from these rows; tools that explain a publication
// read the same rows.
struct RegulatoryPlacement {
  UINT8 Variable;  // a RegulatoryVariableIndex
  UINT8 DataOffset;
  UINT8 RecordOffset;
  UINT8 Width;
  UINT8 SelectorOffset;  // record offset of the deciding selector, or RegulatoryNoSelector
};
#define RegulatoryPlacementCount 10
extern const RegulatoryPlacement RegulatoryPlacements[RegulatoryPlacementCount];

// Lays out the data of one variable (a RegulatoryVariableIndex) from the record into
// Data, RegulatoryVariableLayouts[Variable].Size bytes: all zero, then every placement of
// the variable that its selector lets through. Example: the default record gives "SPLC"
// 00 D0 07 00 00 30 75 00 00; with SplcSelector 0, nine zero bytes.
void LayOutRegulatoryVariable(const RegulatorySettings* Settings, UINTN Variable, UINT8* Data);

// The eleven publications in the order they are made; "SADS" and "GPC" go out under
// both vendor GUIDs with the same data.
struct RegulatoryPublication {
  UINT8 Variable;  // a RegulatoryVariableIndex
  const EFI_GUID* VendorGuid;
};
#define RegulatoryPublicationCount 11
extern const RegulatoryPublication RegulatoryPublications[RegulatoryPublicationCount];
