// Fuzzes the print engine: the format comes from the input, the arguments from a fixed
// safe set, each directive getting an argument of its kind (a number, a width, or a
// pointer to a valid text, GUID or time). Widths from "*" are small, or on request huge
// (2^31 and up, where counts saturate and buffer sizes overflow). A 16-bit format can
// also be appended, twice, to a PathTextBuffer through AppendFormatted.
//
// The format is printed from a copy that ends at an inaccessible page, so a word read of
// the text scans past the word that holds the terminator crashes; the scans themselves
// are compared with a character-at-a-time scan over the same bytes; and the plain
// number and text converters are compared with the general ones they stand in for.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "base/print.h"
#include "base/print_int_converter.h"
#include "base/print_scan.h"
#include "base/print_string_converter.h"
#include "devpath/devpath.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/format_engine_call.h"

namespace {

constexpr size_t ArgumentSlots = 16;
const CHAR8 NarrowText[] = "narrow text";
const CHAR16 WideText[] = u"wide text";
const EFI_GUID Guid = {0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
const EFI_TIME Time = {2026, 12, 22, 16, 53, 0, 0, 0, 0, 0, 0};

// A width a little below a power of two where sizes computed from it overflow.
UINT64 HugeWidth(UINT64 Seed) {
  static const UINT64 Powers[] = {UINT64{1} << 31, UINT64{1} << 62, UINT64{1} << 63, 0 /* 2^64 */};
  return Powers[(Seed >> 8) & 3] - (Seed & 0x3F) - 1;
}

// Walks the format as the engine reads directives and picks, for each argument the
// engine will take, a value of the right kind. Stops (cutting the format) before a
// directive that would need more than the slots there are.
size_t PlanArguments(std::vector<CHAR16>& Format, bool WideFormat, bool HugeWidths, const std::vector<uint8_t>& Seeds,
                     UINT64 (&Slots)[ArgumentSlots + 4]) {
  size_t Used = 0;
  auto Take = [&](UINT64 Value) { Slots[Used++] = Value; };
  auto Seed = [&](size_t Index) -> UINT64 { return Seeds.empty() ? Index : Seeds[Index % Seeds.size()] * 0x01010101u; };
  for (size_t Index = 0; Index < Format.size() && Format[Index] != 0; Index++) {
    if (Format[Index] != '%') continue;
    size_t Start = Index;
    for (Index++; Index < Format.size() && Format[Index] != 0; Index++) {
      CHAR16 C = WideFormat ? Format[Index] : static_cast<CHAR16>(Format[Index] & 0xFF);
      if (Used + 2 > ArgumentSlots) {
        Format[Start] = 0;
        return Used;
      }
      if (C == '*') {
        // Small widths and precisions keep the output bounded. Huge ones sit just below
        // 2^31, 2^62, 2^63 or 2^64, where doubled sizes wrap around; none is small
        // enough for the simulated pool to grant a text buffer of its size, so the
        // appends below stay cheap too.
        Take(HugeWidths ? HugeWidth(Seed(Used)) : Seed(Used) % 64);
        continue;
      }
      if (C == '-' || C == '+' || C == ' ' || C == ',' || C == '.' || C == 'l' || C == 'L' || (C >= '0' && C <= '9')) {
        continue;
      }
      switch (C) {
        case 'a': Take(reinterpret_cast<UINT64>(Seed(Used) & 1 ? NarrowText : nullptr)); break;
        case 's': case 'S': Take(reinterpret_cast<UINT64>(Seed(Used) & 1 ? WideText : nullptr)); break;
        case 'g': Take(reinterpret_cast<UINT64>(Seed(Used) & 1 ? &Guid : nullptr)); break;
        case 't': Take(reinterpret_cast<UINT64>(Seed(Used) & 1 ? &Time : nullptr)); break;
        case 'c': case 'd': case 'u': case 'x': case 'X': case 'p': case 'r':
          Take(Seed(Used) * 0x9E3779B97F4A7C15ULL);
          break;
        default: break;  // no argument
      }
      break;
    }
    if (Index >= Format.size() || Format[Index] == 0) break;
  }
  return Used;
}

// Appends the format twice to an empty buffer. Each append either fails and leaves the
// buffer exactly as it was, or adds exactly what the engine counted (cut at the engine's
// output limit) and keeps the text terminated inside its block.
void AppendTwice(const CHAR16* Format, const UINT64 (&Slots)[ArgumentSlots + 4], UINTN Counted) {
  SimulatedFirmware& Firmware = SimulatedFirmware::Instance();
  Firmware.Reset();
  PathTextBuffer Buffer = {};
  for (int Round = 0; Round < 2; Round++) {
    const PathTextBuffer Before = Buffer;
    CHAR16* Result = AppendFormatted(&Buffer, Format, Slots[0], Slots[1], Slots[2], Slots[3], Slots[4], Slots[5],
                                     Slots[6], Slots[7], Slots[8], Slots[9], Slots[10], Slots[11], Slots[12],
                                     Slots[13], Slots[14], Slots[15], Slots[16], Slots[17], Slots[18], Slots[19]);
    if (Result == NULL) {
      if (Buffer.Text != Before.Text || Buffer.TextLength != Before.TextLength ||
          Buffer.CapacityBytes != Before.CapacityBytes) {
        Finding("a failed append changed the buffer");
      }
      continue;
    }
    UINTN Added = Buffer.TextLength - Before.TextLength;
    UINTN Expected = Counted < PrintMaximumLength - 1 ? Counted : PrintMaximumLength - 1;
    if (Result != Buffer.Text || Added > Expected || (Counted < PrintMaximumLength - 1 && Added != Counted)) {
      Finding("an append added other than what was counted");
    }
    if (2 * Buffer.TextLength + 2 > Buffer.CapacityBytes || Buffer.Text[Buffer.TextLength] != 0) {
      Finding("an append left the text unterminated or outside its block");
    }
  }
  if (Buffer.Text != NULL) Firmware.BootServices()->FreePool(Buffer.Text);
  RequireNoLeak("AppendFormatted");
}

// The format with every directive rewritten into a form that means the same: a "0"
// flag after the "%" of a directive that has one already, anywhere among its flags or
// through "X" ("%02x" -> "%002x", "%*0d" -> "%0*0d", "%8X" -> "%08X"); for any other
// number without a precision, the precision 1 it has anyway ("%-8d" -> "%-8.1d"), which
// sends a plain number to the general converter; for any other directive without width
// or precision digits and without "*", a doubled "-" flag, which does nothing without a
// width ("%a" -> "%--a"). Both formats must print and count the same.
std::vector<CHAR16> GeneralPathFormat(const std::vector<CHAR16>& Format, bool WideFormat) {
  auto At = [&](size_t Index) -> CHAR16 {
    if (Index >= Format.size()) return 0;
    return WideFormat ? Format[Index] : static_cast<CHAR16>(Format[Index] & 0xFF);
  };
  std::vector<CHAR16> Rewritten;
  for (size_t Index = 0; Index < Format.size() && At(Index) != 0; Index++) {
    Rewritten.push_back(Format[Index]);
    if (At(Index) != '%') continue;
    size_t End = Index + 1;
    bool Digits = false;
    bool Precision = false;
    while (At(End) == '-' || At(End) == '+' || At(End) == ' ' || At(End) == ',' || At(End) == '.' || At(End) == 'l' ||
           At(End) == 'L' || At(End) == '*' || (At(End) >= '0' && At(End) <= '9')) {
      Digits = Digits || At(End) == '*' || (At(End) >= '1' && At(End) <= '9');
      Precision = Precision || At(End) == '.';
      End++;
    }
    CHAR16 Conversion = At(End);
    bool Number = Conversion == 'd' || Conversion == 'u' || Conversion == 'x' || Conversion == 'X';
    // Whether the directive has the "0" flag, read as the engine reads it: a "0" before
    // any "." that does not continue a run of width digits, or the "X" conversion.
    bool ZeroFirst = Conversion == 'X';
    for (size_t Flag = Index + 1, Dot = 0; Flag < End;) {
      if (At(Flag) == '.') {
        Dot = 1;
        Flag++;
      } else if (At(Flag) == '0' && Dot == 0) {
        ZeroFirst = true;
        Flag++;
      } else if (At(Flag) >= '0' && At(Flag) <= '9') {
        while (Flag < End && At(Flag) >= '0' && At(Flag) <= '9') Flag++;
      } else {
        Flag++;
      }
    }
    if (ZeroFirst) {
      Rewritten.push_back('0');
    } else if (!Number && !Digits) {
      Rewritten.push_back('-');
      Rewritten.push_back('-');
    }
    for (Index++; Index < End; Index++) Rewritten.push_back(Format[Index]);
    if (Conversion == 0) break;
    if (!ZeroFirst && Number && !Precision) {
      Rewritten.push_back('.');
      Rewritten.push_back('1');
    }
    Rewritten.push_back(Format[End]);
    Index = End;
  }
  Rewritten.push_back(0);
  return Rewritten;
}

// Two pages of which the second is inaccessible, made once: Place copies bytes so that
// they end right at the second page (or Gap bytes before it) and returns the copy.
const uint8_t* Place(const void* Bytes, size_t Count, size_t Gap) {
  static uint8_t* Guard = [] {
    size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* Mapping = mmap(nullptr, 2 * Page + 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapping == MAP_FAILED) __builtin_trap();
    uint8_t* Second = static_cast<uint8_t*>(Mapping) + Page + 65536;
    if (mprotect(Second, Page, PROT_NONE) != 0) __builtin_trap();
    return Second;
  }();
  if (Count + Gap > 65536) return nullptr;
  uint8_t* At = Guard - Gap - Count;
  std::memcpy(At, Bytes, Count);
  return At;
}

// The scans over Count characters of Unit bytes at Text, every start and a few maxima,
// against the same scan one character at a time.
template <UINTN Unit>
void CompareScans(const uint8_t* Text, size_t Count) {
  auto At = [&](size_t Index) -> CHAR16 {
    return Unit == 1 ? Text[Index] : static_cast<CHAR16>(Text[2 * Index] | (Text[2 * Index + 1] << 8));
  };
  for (size_t Start = 0; Start < Count && Start < 24; Start++) {
    size_t Rest = Count - Start;
    for (size_t Maximum : {Rest, Rest / 2, Rest > 0 ? Rest - 1 : 0}) {
      size_t Terminator = 0, Special = 0;
      while (Terminator < Maximum && At(Start + Terminator) != 0) Terminator++;
      while (Special < Maximum && !IsSpecialFormatCharacter(At(Start + Special))) Special++;
      if (PrintScan<Unit, PrintStopAtTerminator>(Text + Start * Unit, Maximum) != Terminator ||
          PrintScan<Unit, PrintStopAtSpecial>(Text + Start * Unit, Maximum) != Special) {
        Finding("a word scan disagreed with a character scan");
      }
    }
  }
}

// One plain number directive from the seeds through EmitPlainInteger and EmitInteger,
// and one text without width or precision through EmitPlainText and EmitMeasuredText:
// the same bytes, terminator included, and the same counts, printing and counting.
void CompareConverters(const std::vector<uint8_t>& Seeds, uint8_t BufferSize, bool WideOutput, const uint8_t* Text,
                       UINTN TextStep) {
  static const CHAR16 Conversions[] = {'d', 'u', 'x', 'X', 'p'};
  UINT64 Value = 0;
  for (uint8_t Seed : Seeds) Value = Value * 0x9E3779B97F4A7C15ULL + Seed;
  PrintDirective Directive = {0, 0, 1, Conversions[Seeds[0] % 5]};
  if (Seeds[1] & 1) Directive.Flags |= PrintLong;
  if (Seeds[1] & 2) Directive.Flags |= PrintZeroPad;
  if (Seeds[1] & 4) {
    Directive.Flags |= PrintWidthGiven;
    Directive.Width = Seeds[2] % 40;
  }
  if (Seeds[1] & 8) Value = 0 - (Value >> (Seeds[2] % 64));  // negative as a signed number, mostly
  UINT32 Flags = IntegerFlags(&Directive);
  if (!IsPlainInteger(Flags)) Finding("a directive without sign, comma or precision flags is not plain");
  UINTN Step = WideOutput ? 2 : 1;
  for (bool CountOnly : {false, true}) {
    UINTN Size = CountOnly ? 0 : BufferSize + 1u;
    std::vector<uint8_t> Plain(Size * Step + 8, 0xA5), General(Size * Step + 8, 0xA5);
    CHAR8 Scratch[PrintScratchSize];
    PrintWriter PlainWriter = PrintWriterStart(Plain.data(), Size, Step, CountOnly);
    PrintWriter GeneralWriter = PrintWriterStart(General.data(), Size, Step, CountOnly);
    EmitPlainInteger(&PlainWriter, Flags, Directive.Width, Value, Scratch);
    EmitInteger(&GeneralWriter, Flags, Directive.Width, Directive.Precision, Value, Scratch);
    if (PrintWriterFinish(&PlainWriter) != PrintWriterFinish(&GeneralWriter) || Plain != General) {
      Finding("a plain number printed other than the general converter");
    }

    std::fill(Plain.begin(), Plain.end(), 0xA5);
    std::fill(General.begin(), General.end(), 0xA5);
    PlainWriter = PrintWriterStart(Plain.data(), Size, Step, CountOnly);
    GeneralWriter = PrintWriterStart(General.data(), Size, Step, CountOnly);
    PrintDirective TextDirective = {Seeds[1] & static_cast<UINT32>(PrintLeftJustify | PrintZeroPad | PrintLong), 0, 0,
                                    TextStep == 1 ? u'a' : u's'};
    EmitPlainText(&PlainWriter, PrintText{Text, TextStep});
    EmitMeasuredText(&GeneralWriter, &TextDirective, PrintText{Text, TextStep});
    if (PrintWriterFinish(&PlainWriter) != PrintWriterFinish(&GeneralWriter) || Plain != General) {
      Finding("a plain text printed other than the general converter");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput Input(Data, Size);
  uint8_t Mode = Input.Byte();
  uint8_t BufferSize = Input.Byte();
  std::vector<uint8_t> Seeds = {Input.Byte(), Input.Byte(), Input.Byte()};
  bool WideFormat = Mode & 1;
  bool WideOutput = Mode & 2;
  bool CountOnly = Mode & 4;
  bool HugeWidths = Mode & 8;
  bool Append = (Mode & 16) && WideFormat;
  std::vector<CHAR16> Format = Input.RestAsText(WideFormat);

  // An 8-bit format is its bytes; a 16-bit one its characters.
  std::vector<uint8_t> NarrowFormat;
  UINT64 Slots[ArgumentSlots + 4] = {};
  PlanArguments(Format, WideFormat, HugeWidths, Seeds, Slots);
  // The format ends at the inaccessible page, or up to 7 bytes before it, so that it
  // starts at every alignment; 16-bit formats at odd addresses too.
  if (!WideFormat) {
    for (CHAR16 C : Format) NarrowFormat.push_back(static_cast<uint8_t>(C));
  }
  const void* FormatBytes = WideFormat ? static_cast<const void*>(Format.data()) : NarrowFormat.data();
  size_t FormatSize = WideFormat ? 2 * Format.size() : NarrowFormat.size();
  const uint8_t* Placed = Place(FormatBytes, FormatSize, Seeds[2] % 8);
  if (Placed == nullptr) return 0;
  const void* FormatPointer = Placed;
  if (WideFormat) {
    CompareScans<2>(Placed, Format.size());
  } else {
    CompareScans<1>(Placed, NarrowFormat.size());
  }
  CompareConverters(Seeds, BufferSize, WideOutput, Placed, WideFormat ? 2 : 1);
  UINTN Flags = (WideFormat ? PrintFormatWide : 0) | (WideOutput ? PrintOutputWide : 0);
  size_t Width = WideOutput ? 2 : 1;
  std::vector<uint8_t> Output(BufferSize * Width);  // exactly the size given
  UINTN Counted = FormatInto(nullptr, 0, Flags | PrintCountOnly, FormatPointer, Slots[0], Slots[1], Slots[2], Slots[3],
                             Slots[4], Slots[5], Slots[6], Slots[7], Slots[8], Slots[9], Slots[10], Slots[11],
                             Slots[12], Slots[13], Slots[14], Slots[15], Slots[16], Slots[17], Slots[18], Slots[19]);
  if (Append) {
    AppendTwice(Format.data(), Slots, Counted);
  }
  if (CountOnly) return 0;
  UINTN Written = FormatInto(Output.empty() ? nullptr : Output.data(), BufferSize, Flags, FormatPointer, Slots[0],
                             Slots[1], Slots[2], Slots[3], Slots[4], Slots[5], Slots[6], Slots[7], Slots[8], Slots[9],
                             Slots[10], Slots[11], Slots[12], Slots[13], Slots[14], Slots[15], Slots[16], Slots[17],
                             Slots[18], Slots[19]);
  // FormatEngine, which never takes FormatInto's path for formats without directives,
  // prints the same bytes and result.
  std::vector<uint8_t> EngineOutput(BufferSize * Width);
  UINTN EngineWritten = ThroughFormatEngine(
      EngineOutput.empty() ? nullptr : EngineOutput.data(), BufferSize, Flags, FormatPointer, Slots[0], Slots[1],
      Slots[2], Slots[3], Slots[4], Slots[5], Slots[6], Slots[7], Slots[8], Slots[9], Slots[10], Slots[11], Slots[12],
      Slots[13], Slots[14], Slots[15], Slots[16], Slots[17], Slots[18], Slots[19]);
  if (EngineWritten != Written || EngineOutput != Output) {
    Finding("FormatInto printed other than FormatEngine");
  }
  // What was written is what was counted, cut at the buffer's last slot.
  if (BufferSize > 0 && Written != (Counted < BufferSize - 1u ? Counted : BufferSize - 1u)) {
    __builtin_trap();
  }

  // The same format in its rewritten form: the same count, result and bytes, the
  // terminator included and nothing else touched.
  std::vector<CHAR16> General = GeneralPathFormat(Format, WideFormat);
  std::vector<uint8_t> NarrowGeneral;
  const void* GeneralPointer = General.data();
  if (!WideFormat) {
    for (CHAR16 C : General) NarrowGeneral.push_back(static_cast<uint8_t>(C));
    GeneralPointer = NarrowGeneral.data();
  }
  UINTN GeneralCounted = FormatInto(nullptr, 0, Flags | PrintCountOnly, GeneralPointer, Slots[0], Slots[1], Slots[2],
                                    Slots[3], Slots[4], Slots[5], Slots[6], Slots[7], Slots[8], Slots[9], Slots[10],
                                    Slots[11], Slots[12], Slots[13], Slots[14], Slots[15], Slots[16], Slots[17],
                                    Slots[18], Slots[19]);
  std::vector<uint8_t> GeneralOutput(BufferSize * Width);
  UINTN GeneralWritten =
      FormatInto(GeneralOutput.empty() ? nullptr : GeneralOutput.data(), BufferSize, Flags, GeneralPointer, Slots[0],
                 Slots[1], Slots[2], Slots[3], Slots[4], Slots[5], Slots[6], Slots[7], Slots[8], Slots[9], Slots[10],
                 Slots[11], Slots[12], Slots[13], Slots[14], Slots[15], Slots[16], Slots[17], Slots[18], Slots[19]);
  if (GeneralCounted != Counted || GeneralWritten != Written || GeneralOutput != Output) {
    Finding("a rewritten directive printed other than the original");
  }
  return 0;
}
