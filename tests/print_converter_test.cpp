// The print engine's plain converters against the general ones they stand in for: every
// plain number directive over values at the type limits, at every buffer size that cuts
// the output, counting and printing, in both output widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/print_int_converter.h"
#include "base/print_string_converter.h"

namespace {

struct Printed {
  UINTN Result;
  std::vector<uint8_t> Bytes;
};

// Runs Emit on a writer over Size characters of Step bytes (or counting), in a buffer
// with canary bytes behind it, and returns the result and every byte of the buffer.
template <typename Emit>
Printed PrintThrough(UINTN Size, UINTN Step, bool CountOnly, Emit EmitOne) {
  std::vector<uint8_t> Buffer(Size * Step + 8, 0xA5);
  PrintWriter Writer = PrintWriterStart(Buffer.data(), Size, Step, CountOnly);
  EmitOne(&Writer);
  UINTN Result = PrintWriterFinish(&Writer);
  return Printed{Result, Buffer};
}

TEST(PrintConverters, PlainNumbersPrintAsTheGeneralConverter) {
  const UINT64 Values[] = {
      0,
      1,
      9,
      10,
      99,
      100,
      99999999,
      100000000,
      static_cast<UINT64>(std::numeric_limits<INT32>::max()),
      static_cast<UINT64>(static_cast<INT64>(std::numeric_limits<INT32>::min())),
      std::numeric_limits<UINT32>::max(),
      static_cast<UINT64>(-1),
      static_cast<UINT64>(std::numeric_limits<INT64>::max()),
      static_cast<UINT64>(std::numeric_limits<INT64>::min()),
      10000000000000000000ull,
      std::numeric_limits<UINT64>::max(),
  };
  const CHAR16 Conversions[] = {'d', 'u', 'x', 'X', 'p'};
  const UINT32 FlagSets[] = {0, PrintLong, PrintZeroPad, PrintLong | PrintZeroPad};
  const UINTN Widths[] = {0, 1, 5, 12, 25};
  for (CHAR16 Conversion : Conversions) {
    for (UINT32 FlagSet : FlagSets) {
      for (bool WidthGiven : {false, true}) {
        for (UINTN Width : Widths) {
          if (!WidthGiven && Width != 0) continue;
          PrintDirective Directive = {FlagSet | (WidthGiven ? UINT32{PrintWidthGiven} : 0u), Width, 1, Conversion};
          UINT32 Flags = IntegerFlags(&Directive);
          ASSERT_TRUE(IsPlainInteger(Flags));
          for (UINT64 Value : Values) {
            for (UINTN Step : {UINTN{1}, UINTN{2}}) {
              for (UINTN Size : {UINTN{0}, UINTN{1}, UINTN{2}, UINTN{3}, UINTN{8}, UINTN{11}, UINTN{21}, UINTN{64}}) {
                bool CountOnly = Size == 0;
                SCOPED_TRACE(std::string("conversion ") + static_cast<char>(Conversion) + " flags " +
                             std::to_string(Directive.Flags) + " width " + std::to_string(Width) + " value " +
                             std::to_string(Value) + " step " + std::to_string(Step) + " size " +
                             std::to_string(Size));
                CHAR8 Scratch[PrintScratchSize];
                Printed Plain = PrintThrough(Size, Step, CountOnly, [&](PrintWriter* Writer) {
                  EmitPlainInteger(Writer, Flags, Width, Value, Scratch);
                });
                Printed General = PrintThrough(Size, Step, CountOnly, [&](PrintWriter* Writer) {
                  EmitInteger(Writer, Flags, Width, Directive.Precision, Value, Scratch);
                });
                EXPECT_EQ(Plain.Result, General.Result);
                EXPECT_EQ(Plain.Bytes, General.Bytes);
              }
            }
          }
        }
      }
    }
  }
}

// A text without width or precision, whole or cut by the buffer, 8-bit and 16-bit, and
// with the flags that do nothing for a text.
TEST(PrintConverters, PlainTextsPrintAsTheGeneralConverter) {
  const char Narrow[] = "NVMe namespace";
  const char16_t Wide[] = u"NVMe namespace";
  const PrintText Texts[] = {{reinterpret_cast<const UINT8*>(Narrow), 1}, {reinterpret_cast<const UINT8*>(Wide), 2},
                             {reinterpret_cast<const UINT8*>(""), 1}};
  for (const PrintText& Text : Texts) {
    for (UINT32 Flags : {0u, UINT32{PrintLeftJustify}, UINT32{PrintZeroPad | PrintLong}}) {
      for (UINTN Step : {UINTN{1}, UINTN{2}}) {
        for (UINTN Size = 0; Size <= 17; Size++) {
          SCOPED_TRACE("text step " + std::to_string(Text.Step) + " flags " + std::to_string(Flags) +
                       " output step " + std::to_string(Step) + " size " + std::to_string(Size));
          PrintDirective Directive = {Flags, 0, 0, Text.Step == 1 ? u'a' : u's'};
          Printed Plain = PrintThrough(Size, Step, Size == 0, [&](PrintWriter* Writer) { EmitPlainText(Writer, Text); });
          Printed General = PrintThrough(Size, Step, Size == 0,
                                [&](PrintWriter* Writer) { EmitMeasuredText(Writer, &Directive, Text); });
          EXPECT_EQ(Plain.Result, General.Result);
          EXPECT_EQ(Plain.Bytes, General.Bytes);
        }
      }
    }
  }
}

}  // namespace
