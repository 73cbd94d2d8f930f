// Device paths that no one here wrote: every path U-Boot gives its handles, as the probe
// printed it (bytes, and text made inside the firmware by the library's formatters),
// must print as the same text through the devpath tool and parse back from that text to
// the same bytes on the host. The one exception is the library's rule for a UART node:
// a baud rate or data-bits byte of 0 prints as DEFAULT, and DEFAULT reads back as 115200
// and 8 (U-Boot's serial console node has both 0), which the read-back check notes.
#include <gtest/gtest.h>

#include <iostream>

#include "devpath/core/node.h"
#include "host/common/hex_text.h"
#include "host/common/utf8_text.h"
#include "host/firmware/simulated_firmware.h"
#include "host/pathtext/path_text.h"
#include "host/uboot/firmware_boot.h"
#include "host/uboot/probe_report.h"
#include "host/uboot/uboot_session.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/tool_run.h"

namespace {

// Nodes of a whole path, its end node included.
size_t NodeCount(const std::vector<uint8_t>& Path) {
  size_t Count = 0;
  for (size_t Offset = 0; Offset + NodeHeaderLength <= Path.size(); Count++) {
    size_t Length = Path[Offset + 2] | (Path[Offset + 3] << 8);
    if (Length < NodeHeaderLength) break;
    Offset += Length;
  }
  return Count;
}

constexpr uint8_t MessagingType = 3;
constexpr uint8_t UartSubType = 14;
constexpr size_t UartLength = 19;

// The path as its text parses back: each UART node's baud rate 0 as 115200 and its
// data bits 0 as 8; every other byte unchanged. Counts the nodes so changed.
std::vector<uint8_t> AsTextReadsBack(std::vector<uint8_t> Path, size_t* UartNodesChanged) {
  for (size_t Offset = 0; Offset + NodeHeaderLength <= Path.size();) {
    size_t Length = Path[Offset + 2] | (Path[Offset + 3] << 8);
    if (Length < NodeHeaderLength || Length > Path.size() - Offset) break;
    if (Path[Offset] == MessagingType && Path[Offset + 1] == UartSubType && Length == UartLength) {
      bool Changed = false;
      uint64_t Baud = 0;
      for (size_t Index = 0; Index < 8; Index++) Baud |= static_cast<uint64_t>(Path[Offset + 8 + Index]) << (8 * Index);
      if (Baud == 0) {
        for (size_t Index = 0; Index < 8; Index++) Path[Offset + 8 + Index] = static_cast<uint8_t>(uint64_t{115200} >> (8 * Index));
        Changed = true;
      }
      if (Path[Offset + 16] == 0) {
        Path[Offset + 16] = 8;
        Changed = true;
      }
      if (Changed) ++*UartNodesChanged;
    }
    Offset += Length;
  }
  return Path;
}

TEST(UbootDevicePaths, EveryRealPathRoundTripsThroughItsTextAndTheTool) {
  std::string Missing = MissingFirmwareTools();
  ASSERT_TRUE(Missing.empty()) << Missing;
  TemporaryDirectory Scratch;
  std::vector<BootRecord> Boots =
      BootOnUboot({REGULATORY_EFI_PATH, LOCK_PROVIDER_EFI_PATH, PROBE_EFI_PATH}, Scratch.Path() / "disk.img",
                  {{{}, {BootImage::LockProvider, BootImage::Driver, BootImage::Probe}}}, std::chrono::seconds(20));
  SCOPED_TRACE("the console:\n" + LastLines(Boots.back().Console, 60));
  ProbeReport Probe = ParseProbeReport(Boots.back().Console);
  // The console's serial line, the virtio disk and its partition, the loaded image.
  ASSERT_GE(Probe.DevicePaths.size(), 4u);

  // The parsers take their nodes from the simulated firmware's pool.
  SimulatedFirmware::Instance().Reset();
  size_t Nodes = 0;
  size_t UartNodesChanged = 0;
  size_t UartNotes = 0;
  for (const ProbedDevicePath& Path : Probe.DevicePaths) {
    SCOPED_TRACE(HexOfBytes(Path.Bytes) + " " + Path.Text);
    ASSERT_FALSE(Path.Malformed);
    std::u16string Text;
    std::string Error;
    ASSERT_TRUE(Ucs2FromUtf8(Path.Text, &Text, &Error)) << Error;
    TextToPathResult Parsed = TextToDevicePath(LinkedPathTextTables(), Text, true);
    ASSERT_TRUE(Parsed.Ok) << Parsed.Error;
    EXPECT_EQ(HexOfBytes(Parsed.Path), HexOfBytes(AsTextReadsBack(Path.Bytes, &UartNodesChanged)));
    // The read-back check finds nothing in what the formatters printed, but for the
    // UART rule above, which it names.
    for (const ReadBackNote& Note : Parsed.Notes) {
      bool UartDefault = Note.Text.find("\"Uart(DEFAULT,") != std::string::npos &&
                         (Note.Text.ends_with("parameter 1 DEFAULT reads back as 115200") ||
                          Note.Text.ends_with("parameter 2 DEFAULT reads back as 8"));
      EXPECT_TRUE(UartDefault) << Note.Text;
      UartNotes += UartDefault ? 1 : 0;
    }

    ToolRun Tool = RunTool(DEVPATH_PATH, {"text", HexOfBytes(Path.Bytes)}, Scratch.Path());
    EXPECT_EQ(Tool.ExitCode, 0) << Tool.Err;
    EXPECT_EQ(Tool.Out, Path.Text + "\n");
    Nodes += NodeCount(Path.Bytes);
  }
  std::cout << "round-tripped " << Probe.DevicePaths.size() << " real device paths, " << Nodes
            << " nodes (end nodes included); " << UartNodesChanged
            << " UART nodes read back with DEFAULT as 115200 baud, 8 data bits, with " << UartNotes
            << " read-back notes saying so\n";
  EXPECT_LE(UartNotes, 2 * UartNodesChanged);
  EXPECT_GE(UartNotes, UartNodesChanged);
}

}  // namespace
