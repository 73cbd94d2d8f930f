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

// Each refusal for its own reason: the message ends with it (a line's message quotes
// the line first).
TEST(OsReportParse, RefusesWhatDoesNotReadAsTheInitPrintedIt) {
  const std::string Guid = "-92daaf2f-c02b-455b-b2ec-f5a3594f4aea";
  const struct {
    const char* Why;
    std::string Console;
    std::string Reason;
  } Rows[] = {
      {"no begin", "OS VARIABLE 07000000 00 " + Splc + "\nOS END\n",
       "the console shows no \"OS BEGIN\": the kernel's /init did not run"},
      {"cut short", "OS BEGIN\nOS VARIABLE 07000000 00 " + Splc + "\n",
       "the console shows no \"OS END\": the /init's report was cut short"},
      {"init failed", Report("OS FAILED mount efivarfs\n"), "the OS stage's /init failed: OS FAILED mount efivarfs"},
      {"attributes of 6 digits", Report("OS VARIABLE 070000 00 " + Splc + "\n"),
       ": the attributes are not 8 hexadecimal digits"},
      {"odd data digits", Report("OS VARIABLE 07000000 0d0 " + Splc + "\n"),
       ": the data is not hexadecimal digits or \"-\": odd number of hexadecimal digits (3)"},
      {"a kernel message inside a line", Report("OS VARIABLE 07000000 00[ 1.2] x " + Splc + "\n"),
       ": the data is not hexadecimal digits or \"-\": bad hexadecimal digit '[' at character 2"},
      {"no name", Report("OS VARIABLE 07000000 00\n"), ": wants ATTRIBUTES DATA NAME"},
      {"no GUID", Report("OS VARIABLE 07000000 00 SPLC\n"), ": the file name is not NAME-GUID"},
      {"upper-case GUID", Report("OS VARIABLE 07000000 00 SPLC-92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA\n"),
       ": the file name does not end in a GUID"},
      {"empty name", Report("OS VARIABLE 07000000 00 " + Guid + "\n"), ": the file name is not NAME-GUID"},
      {"unknown write outcome", Report("OS WRITE maybe " + Splc + "\n"), ": the write is neither refused nor accepted"},
      {"a write naming no file", Report("OS WRITE refused \n"), ": no file named"},
      {"a second write", Report("OS WRITE refused " + Splc + "\nOS WRITE refused " + Splc + "\n"), ": a second write"},
      {"an error after an accepted write", Report("OS WRITE accepted " + Splc + "\nOS WRITE-ERROR x\n"),
       ": an error without a refused write"},
      {"reread of another file", Report("OS WRITE refused " + Splc + "\nOS REREAD 07000000 00 WAND" + Guid + "\n"),
       ": the reread names another file than the write"},
      {"reread without write", Report("OS REREAD 07000000 00 " + Splc + "\n"), ": a reread without a write"},
      {"a second reread", Report("OS WRITE refused " + Splc + "\nOS REREAD 07000000 00 " + Splc + "\nOS REREAD 07000000 00 " + Splc + "\n"),
       ": a reread without a write"},
      {"variable after the write", Report("OS WRITE refused " + Splc + "\nOS VARIABLE 07000000 00 " + Splc + "\n"),
       ": a variable listed after the write"},
      {"unknown line", Report("OS SOMETHING\n"), "OS stage line \"OS SOMETHING\": unknown line"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    try {
      ParseOsReport(Row.Console);
      ADD_FAILURE() << "accepted";
    } catch (const OsReportError& Refused) {
      const std::string Message = Refused.what();
      EXPECT_TRUE(Message.size() >= Row.Reason.size() &&
                  Message.compare(Message.size() - Row.Reason.size(), Row.Reason.size(), Row.Reason) == 0)
          << Message;
    }
  }
}

// A write whose file is gone afterwards has no reread, and reads as such.
TEST(OsReportParse, ReadsAWriteWithoutAReread) {
  OsReport Read = ParseOsReport(Report("OS WRITE accepted " + Splc + "\n"));
  ASSERT_TRUE(Read.Write.has_value());
  EXPECT_FALSE(Read.Write->Refused);
  EXPECT_EQ(Read.Write->Target, Splc);
  EXPECT_FALSE(Read.Write->Reread.has_value());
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
