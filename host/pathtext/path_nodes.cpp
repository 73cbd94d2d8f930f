// Listing a path node by node, and why a node is generic, over the library's breakdown.
#include "host/pathtext/path_nodes.h"

namespace {

// The reason a breakdown row gives for a node, as the listing names it.
GenericFormReason ReasonOfRemark(UINT64 Remark, UINT64 LayoutLength) {
  GenericFormReason Reason;
  switch (Remark) {
    case NodeNoFormatterForSubtype:
    case NodeNoFormatterForType:
      Reason.Cause = GenericFormCause::NoFormatter;
      Reason.TypeHasRows = Remark == NodeNoFormatterForSubtype;
      break;
    case NodeShorterThanLayout:
      Reason.Cause = GenericFormCause::ShorterThanLayout;
      Reason.LayoutLength = LayoutLength;
      break;
    case NodeUnendedString:
      Reason.Cause = GenericFormCause::UnendedString;
      break;
    case NodeGenericUnexplained:
      Reason.Cause = GenericFormCause::Unexplained;
      break;
    default:
      break;
  }
  return Reason;
}

bool IsMalformedRemark(UINT64 Remark) {
  return Remark == NodeHeaderPastEnd || Remark == NodeLengthBelowHeader || Remark == NodeRunsPastEnd;
}

}  // namespace

GenericFormReason FindGenericFormReason(const PathTextTables& Tables, const EFI_DEVICE_PATH_PROTOCOL* Node,
                                        bool DisplayOnly, bool AllowShortcuts) {
  UINT64 Remark = NodeOwnForm;
  UINT64 LayoutLength = 0;
  if (!FindGenericFormCause(&Tables, Node, DisplayOnly ? TRUE : FALSE, AllowShortcuts ? TRUE : FALSE, nullptr, &Remark,
                            &LayoutLength)) {
    GenericFormReason Unknown;
    Unknown.Cause = GenericFormCause::OutOfResources;
    return Unknown;
  }
  return ReasonOfRemark(Remark, LayoutLength);
}

std::string GenericFormReasonText(const GenericFormReason& Reason) {
  switch (Reason.Cause) {
    case GenericFormCause::None:
      return "";
    case GenericFormCause::NoFormatter:
      return Reason.TypeHasRows ? "no formatter for its subtype" : "no formatter for its type";
    case GenericFormCause::ShorterThanLayout:
      return "shorter than its " + std::to_string(Reason.LayoutLength) + "-byte layout";
    case GenericFormCause::UnendedString:
      return "a string not ended within its Length";
    case GenericFormCause::OutOfResources:
      return "not known: pool ran out while it was probed";
    case GenericFormCause::Unexplained:
      break;
  }
  return "its formatter shows it so";
}

PathNodeListing ListDevicePathNodes(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size, bool DisplayOnly,
                                    bool AllowShortcuts) {
  PathTextResult Converted;
  UINT64 Options = PathListNodes | (DisplayOnly ? PathDisplayOnly : 0) | (AllowShortcuts ? PathAllowShortcuts : 0);
  ConvertPathToText(&Tables, Bytes, Size, Options, &Converted);
  PathNodeListing Listing;
  for (UINT64 Index = 0; Index < Converted.NodeCount; Index++) {
    const PathNodeRow& Row = Converted.Nodes[Index];
    // The malformed node itself is named by the error, not listed; neither is a node
    // whose text pool could not hold.
    if (IsMalformedRemark(Row.Remark) || (Converted.Ok != 1 && Index + 1 == Converted.NodeCount &&
                                          Row.Offset == Converted.ErrorPosition && Row.Remark != NodeEndOfPath)) {
      break;
    }
    ListedNode Entry;
    Entry.Offset = Row.Offset;
    Entry.Type = static_cast<uint8_t>(Row.Type);
    Entry.SubType = static_cast<uint8_t>(Row.SubType);
    Entry.Length = Row.Length;
    Entry.EndOfPath = Row.Remark == NodeEndOfPath;
    if (Row.Text != nullptr) Entry.Text.assign(reinterpret_cast<const char16_t*>(Row.Text), Row.TextLength);
    Entry.Generic = ReasonOfRemark(Row.Remark, Row.LayoutLength);
    Listing.Nodes.push_back(Entry);
  }
  if (Converted.Ok != 1) {
    Listing.Malformed = true;
    Listing.ErrorOffset = Converted.ErrorPosition;
    Listing.Error = Converted.Error != nullptr ? std::string(Converted.Error, Converted.ErrorLength)
                                               : "out of resources (the error itself did not fit in pool)";
  }
  ReleasePathText(&Converted);
  return Listing;
}
