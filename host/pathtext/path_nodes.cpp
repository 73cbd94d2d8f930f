// Listing a path node by node, and finding out from the formatters why a node is generic.
#include "host/pathtext/path_nodes.h"

#include <algorithm>

#include "devpath/core/node.h"

namespace {

// How far past a node the probes look for the Length its own form needs; larger than
// any kind's fixed layout.
constexpr size_t ProbeSpan = 256;

// A non-zero filler byte: it ends no 8-bit or 16-bit string.
constexpr uint8_t NonZeroFiller = 0x01;

// Whether the node, held in Bytes with its Length set to Bytes.size(), prints in its own
// form. A formatter that runs out of pool counts as not printing it.
bool PrintsOwnForm(NodeFormatter Formatter, std::vector<uint8_t> Bytes, bool DisplayOnly, bool AllowShortcuts) {
  Bytes[2] = static_cast<uint8_t>(Bytes.size());
  Bytes[3] = static_cast<uint8_t>(Bytes.size() >> 8);
  const EFI_DEVICE_PATH_PROTOCOL* Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes.data());
  std::u16string Own;
  std::u16string Generic;
  return FormatNodeText(Formatter, Node, DisplayOnly, AllowShortcuts, &Own) &&
         FormatNodeText(nullptr, Node, DisplayOnly, AllowShortcuts, &Generic) && Own != Generic;
}

// The shortest Length from First to First + ProbeSpan (at most 65535) at which Prefix,
// filled up with Filler bytes, prints in its own form; 0 when none does.
size_t ShortestOwnForm(NodeFormatter Formatter, const std::vector<uint8_t>& Prefix, size_t First, uint8_t Filler,
                       bool DisplayOnly, bool AllowShortcuts) {
  size_t Last = std::min<size_t>(First + ProbeSpan, NodeMaximumLength);
  for (size_t Length = First; Length <= Last; Length++) {
    std::vector<uint8_t> Bytes(Prefix.begin(), Prefix.begin() + std::min(Prefix.size(), Length));
    Bytes.resize(Length, Filler);
    if (PrintsOwnForm(Formatter, Bytes, DisplayOnly, AllowShortcuts)) {
      return Length;
    }
  }
  return 0;
}

}  // namespace

GenericFormReason FindGenericFormReason(const PathTextTables& Tables, const EFI_DEVICE_PATH_PROTOCOL* Node,
                                        bool DisplayOnly, bool AllowShortcuts, NodeKindMinimums* Minimums) {
  GenericFormReason Reason;
  NodeFormatter Formatter = FindNodeFormatter(Tables.Formatters, Node->Type, Node->SubType);
  if (Formatter == nullptr) {
    Reason.Cause = GenericFormCause::NoFormatter;
    for (const NodeFormatterRow* Row = Tables.Formatters; Row->Formatter != nullptr; Row++) {
      Reason.TypeHasRows = Reason.TypeHasRows || Row->Type == Node->Type;
    }
    return Reason;
  }
  size_t Length = std::max<size_t>(NodeLength(Node), NodeHeaderLength);
  std::vector<uint8_t> Bytes(NodeBytes(Node), NodeBytes(Node) + Length);
  if (PrintsOwnForm(Formatter, Bytes, DisplayOnly, AllowShortcuts)) {
    return Reason;
  }
  // The least its kind needs: a node of its type and subtype with zero data, so that
  // every string ends at once.
  const uint16_t Kind = static_cast<uint16_t>(Node->Type << 8 | Node->SubType);
  size_t Minimum;
  if (Minimums != nullptr && Minimums->count(Kind) != 0) {
    Minimum = Minimums->at(Kind);
  } else {
    std::vector<uint8_t> Header(Bytes.begin(), Bytes.begin() + NodeHeaderLength);
    Minimum = ShortestOwnForm(Formatter, Header, NodeHeaderLength, 0, DisplayOnly, AllowShortcuts);
    if (Minimums != nullptr) (*Minimums)[Kind] = Minimum;
  }
  if (Minimum > Length) {
    Reason.Cause = GenericFormCause::ShorterThanLayout;
    Reason.LayoutLength = Minimum;
    return Reason;
  }
  // Long enough for that, so its own bytes ask for more: zero bytes behind it bring its
  // form back either by ending a string (then non-zero bytes do not) or by completing a
  // longer layout that its bytes select, such as a vendor GUID's (then any bytes do).
  if (size_t Needed = ShortestOwnForm(Formatter, Bytes, Length + 1, 0, DisplayOnly, AllowShortcuts)) {
    std::vector<uint8_t> Filled = Bytes;
    Filled.resize(Needed, NonZeroFiller);
    if (PrintsOwnForm(Formatter, Filled, DisplayOnly, AllowShortcuts)) {
      Reason.Cause = GenericFormCause::ShorterThanLayout;
      Reason.LayoutLength = Needed;
    } else {
      Reason.Cause = GenericFormCause::UnendedString;
    }
    return Reason;
  }
  Reason.Cause = GenericFormCause::Unexplained;
  return Reason;
}

const char* NodeFamilyName(uint8_t Type) {
  switch (Type) {
    case HARDWARE_DEVICE_PATH:
      return "hardware";
    case ACPI_DEVICE_PATH:
      return "ACPI";
    case MESSAGING_DEVICE_PATH:
      return "messaging";
    case MEDIA_DEVICE_PATH:
      return "media";
    case BBS_DEVICE_PATH:
      return "BBS";
    case END_DEVICE_PATH_TYPE:
      return "end";
    default:
      return "unknown";
  }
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
    case GenericFormCause::Unexplained:
      break;
  }
  return "its formatter shows it so";
}

PathNodeListing ListDevicePathNodes(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size, bool DisplayOnly,
                                    bool AllowShortcuts) {
  PathNodeListing Listing;
  NodeKindMinimums Minimums;
  size_t Offset = 0;
  do {
    std::string Error = MalformedNodeAt(Bytes, Size, Offset);
    if (!Error.empty()) {
      Listing.Malformed = true;
      Listing.ErrorOffset = Offset;
      Listing.Error = Error;
      return Listing;
    }
    const EFI_DEVICE_PATH_PROTOCOL* Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes + Offset);
    ListedNode Entry;
    Entry.Offset = Offset;
    Entry.Type = Node->Type;
    Entry.SubType = Node->SubType;
    Entry.Length = NodeLength(Node);
    Entry.EndOfPath = Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    if (!Entry.EndOfPath) {
      NodeFormatter Formatter = FindNodeFormatter(Tables.Formatters, Node->Type, Node->SubType);
      if (!FormatNodeText(Formatter, Node, DisplayOnly, AllowShortcuts, &Entry.Text)) {
        Listing.Malformed = true;
        Listing.ErrorOffset = Offset;
        Listing.Error = "out of resources formatting the node at byte offset " + std::to_string(Offset);
        return Listing;
      }
      Entry.Generic = FindGenericFormReason(Tables, Node, DisplayOnly, AllowShortcuts, &Minimums);
    }
    Listing.Nodes.push_back(Entry);
    Offset += Entry.Length;
  } while (Offset < Size || !Listing.Nodes.back().EndOfPath);
  return Listing;
}
