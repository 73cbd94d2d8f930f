// The /init's report read back: a well-formed report into its records, and the lines
// and reports that must be refused rather than half read.
#include <gtest/gtest.h>

#include "host/common/guid_text.h"
#include "host/uboot/os_report.h"
#include "platform/guids.h"

namespace {

const std::string Splc = "SPLC-92daaf2f-c02b-455b-b2ec-f5a3594f4aea";

std::string Report(const std::string& Body) { return "[    0.61] boot noise\nOS BEGIN\n" + Body + "OS END\n"; }

TEST(OsReportParse, ReadsVariablesTheWriteAndTheReread) {
  OsReport Read = ParseOsReport(Report("OS VARIABLE 07000000 00d0070000 " + Splc +
                                       "\n[    1.2] a kernel line\n"
                                       "OS VARIABLE 06000000 - Odd name-8be4df61-93ca-11d2-aa0d-00e098032b8c\n"
                                       "OS WRITE refused " + Splc +
                                       "\nOS WRITE-ERROR can't create x: Read-only file system \n"
                                       "OS REREAD 07000000 00d0070000 " + Splc + "\n"));
  ASSERT_EQ(Read.Variables.size(), 2u);
  EXPECT_EQ(Read.Variables[0].Name, "SPLC");
  EXPECT_TRUE(SameGuid(Read.Variables[0].Guid, WirelessVendorGuid));
  EXPECT_EQ(Read.Variables[0].Attributes, 7u);
  EXPECT_EQ(Read.Variables[0].Data, (std::vector<uint8_t>{0x00, 0xD0, 0x07, 0x00, 0x00}));
  EXPECT_EQ(EfivarfsFileBytes(Read.Variables[0]), (std::vector<uint8_t>{7, 0, 0, 0, 0x00, 0xD0, 0x07, 0x00, 0x00}));
  EXPECT_EQ(Read.Variables[1].Name, "Odd name");
  EXPECT_EQ(Read.Variables[1].Attributes, 6u);
  EXPECT_TRUE(Read.Variables[1].Data.empty());
  ASSERT_TRUE(Read.Write.has_value());
  EXPECT_TRUE(Read.Write->Refused);
  EXPECT_EQ(Read.Write->Target, Splc);
  EXPECT_EQ(Read.Write->Error, "can't create x: Read-only file system ");
  ASSERT_TRUE(Read.Write->Reread.has_value());
  EXPECT_EQ(Read.Write->Reread->Data, Read.Variables[0].Data);
  EXPECT_EQ(FindOsVariable(Read, "SPLC", WirelessVendorGuid), &Read.Variables[0]);
  EXPECT_EQ(FindOsVariable(Read, "SPLC", BluetoothVendorGuid), nullptr);
}

TEST(OsReportParse, RefusesWhatDoesNotReadAsTheInitPrintedIt) {
  const std::string Guid = "-92daaf2f-c02b-455b-b2ec-f5a3594f4aea";
  const struct {
    const char* Why;
    std::string Console;
  } Rows[] = {
      {"no begin", "OS VARIABLE 07000000 00 " + Splc + "\nOS END\n"},
      {"cut short", "OS BEGIN\nOS VARIABLE 07000000 00 " + Splc + "\n"},
      {"init failed", Report("OS FAILED mount efivarfs\n")},
      {"attributes of 6 digits", Report("OS VARIABLE 070000 00 " + Splc + "\n")},
      {"odd data digits", Report("OS VARIABLE 07000000 0d0 " + Splc + "\n")},
      {"a kernel message inside a line", Report("OS VARIABLE 07000000 00[ 1.2] x " + Splc + "\n")},
      {"no name", Report("OS VARIABLE 07000000 00\n")},
      {"no GUID", Report("OS VARIABLE 07000000 00 SPLC\n")},
      {"upper-case GUID", Report("OS VARIABLE 07000000 00 SPLC-92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA\n")},
      {"empty name", Report("OS VARIABLE 07000000 00 " + Guid + "\n")},
      {"unknown write outcome", Report("OS WRITE maybe " + Splc + "\n")},
      {"reread of another file", Report("OS WRITE refused " + Splc + "\nOS REREAD 07000000 00 WAND" + Guid + "\n")},
      {"reread without write", Report("OS REREAD 07000000 00 " + Splc + "\n")},
      {"variable after the write", Report("OS WRITE refused " + Splc + "\nOS VARIABLE 07000000 00 " + Splc + "\n")},
      {"unknown line", Report("OS SOMETHING\n")},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_THROW(ParseOsReport(Row.Console), OsReportError);
  }
}

// runfirmware --os marks a row "DIFFERS" by this rule; each way Linux and the probe can
// part is a row, beside the two ways they agree.
TEST(OsViewAgreesWithProbe, OnlyTheSameAttributesAndBytesOrNoneOnBothSides) {
  const ProbedVariable Read{"SPLC", WirelessVendorGuid, EFI_SUCCESS, 7, {0x00, 0xD0, 0x07}, EFI_WRITE_PROTECTED};
  const ProbedVariable NotFound{"WAND", WirelessVendorGuid, EFI_NOT_FOUND, 0, {}, std::nullopt};
  const OsVariable Same{Splc, "SPLC", WirelessVendorGuid, 7, {0x00, 0xD0, 0x07}};
  const OsVariable OtherByte{Splc, "SPLC", WirelessVendorGuid, 7, {0x00, 0xD0, 0x08}};
  const OsVariable Shorter{Splc, "SPLC", WirelessVendorGuid, 7, {0x00, 0xD0}};
  const OsVariable OtherAttributes{Splc, "SPLC", WirelessVendorGuid, 6, {0x00, 0xD0, 0x07}};
  const struct {
    const char* What;
    const ProbedVariable& Probe;
    const OsVariable* Linux;
    bool Agrees;
  } Rows[] = {
      {"the same attributes and bytes", Read, &Same, true},
      {"neither saw it", NotFound, nullptr, true},
      {"one byte other", Read, &OtherByte, false},
      {"a byte fewer", Read, &Shorter, false},
      {"other attributes", Read, &OtherAttributes, false},
      {"read during boot, not in efivarfs", Read, nullptr, false},
      {"in efivarfs, not read during boot", NotFound, &Same, false},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.What);
    EXPECT_EQ(OsViewAgreesWithProbe(Row.Probe, Row.Linux), Row.Agrees);
  }
}

}  // namespace
