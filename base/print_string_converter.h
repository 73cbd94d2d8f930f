// The print engine's text converter: "a", "s", "S", "c", "g", "t", "r", line breaks and
// characters without meaning, laid out with their padding through the writer.
#pragma once
#include <stdarg.h>

#include "base/print_digits.h"
#include "base/print_scan.h"
#include "base/print_status.h"
#include "base/print_structs.h"
#include "base/print_writer.h"
#include "platform/uefi.h"

// Size of the engine's one local buffer: a GUID text (36) and its terminator fit with
// room to spare, as do 20 decimal digits and the longest time text.
constexpr UINTN PrintScratchSize = 38;
constexpr UINTN PrintUnbounded = ~static_cast<UINTN>(0);

inline constexpr CHAR8 NullStringText[] = "<null string>";
inline constexpr CHAR8 NullGuidText[] = "<null guid>";
inline constexpr CHAR8 NullTimeText[] = "<null time>";
inline constexpr CHAR8 LineBreakText[] = "\r\n";
inline constexpr CHAR8 CarriageReturnText[] = "\r";
constexpr UINTN GuidTextLength = 36;

inline PrintText NarrowText(const CHAR8* Text) {
  return PrintText{reinterpret_cast<const UINT8*>(Text), 1};
}

// Characters before the text's NUL, reading no more than Maximum of them.
inline UINTN MeasureText(PrintText Text, UINTN Maximum) {
  return Text.Step == 1 ? PrintScan<1, PrintStopAtTerminator>(Text.Bytes, Maximum)
                        : PrintScan<2, PrintStopAtTerminator>(Text.Bytes, Maximum);
}

// Lays out a text of Length characters: padding blanks before (right-justified) or after
// (left-justified), blanks up to the precision, then the text.
inline void EmitText(PrintWriter* Writer, const PrintDirective* Directive, PrintText Text, UINTN Length) {
  UINT32 Flags = Directive->Flags;
  UINTN Count = Directive->Precision > Length ? Directive->Precision : Length;
  UINTN Padding = Directive->Width > Count ? Directive->Width - Count : 0;
  if ((Flags & PrintWidthGiven) && !(Flags & PrintLeftJustify)) {
    PrintWriterRepeat(Writer, ' ', Padding);
  }
  PrintWriterRepeat(Writer, ' ', Count - Length);
  PrintWriterText(Writer, Text.Bytes, Text.Step, Length);
  if ((Flags & PrintWidthGiven) && (Flags & PrintLeftJustify)) {
    PrintWriterRepeat(Writer, ' ', Padding);
  }
}

// Emits Text under Directive: measured up to its NUL, and with a precision given no
// further than that, so a precision also bounds how much of an unterminated text is
// read. Without width and precision nothing but the text itself is emitted, so when
// printing it is measured no further than the output has room for.
inline void EmitMeasuredText(PrintWriter* Writer, const PrintDirective* Directive, PrintText Text) {
  UINTN Maximum = PrintUnbounded;
  if (Directive->Flags & PrintPrecisionGiven) {
    Maximum = Directive->Precision;
  } else if (!(Directive->Flags & PrintWidthGiven) && Directive->Precision == 0) {
    Maximum = PrintWriterRoom(Writer);
  }
  EmitText(Writer, Directive, Text, MeasureText(Text, Maximum));
}

// The text of "a", "s" or "S" (Conversion), taking its argument: NULL gives the 8-bit
// "<null string>".
inline PrintText TakeTextArgument(va_list* Arguments, CHAR16 Conversion) {
  if (Conversion == 'a') {
    const CHAR8* Argument = va_arg(*Arguments, const CHAR8*);
    return NarrowText(Argument != nullptr ? Argument : NullStringText);
  }
  const CHAR16* Argument = va_arg(*Arguments, const CHAR16*);
  return Argument != nullptr ? PrintText{reinterpret_cast<const UINT8*>(Argument), 2} : NarrowText(NullStringText);
}

// Emits the text of an "a", "s" or "S" directive without width or precision: the
// whole text and nothing else, measured no further than the output has room for. The
// same as EmitMeasuredText with precision 0 and no width, which emits Count = Length
// characters with no blanks and no padding; the engine's fuzz target compares the two.
inline void EmitPlainText(PrintWriter* Writer, PrintText Text) {
  PrintWriterText(Writer, Text.Bytes, Text.Step, MeasureText(Text, PrintWriterRoom(Writer)));
}

// Converts and emits a directive that is not a number, taking its argument if it has
// one. The texts of "a", "s" and "S" have precision 0 (no limit) unless "." was given;
// a character, and a conversion character without meaning ("%", "i", ...), is a
// one-character 16-bit text with the directive's precision (1 unless given), so "%c" of
// 0 gives one blank. A line break ("%\n" or a line break in the format) is handled by
// the engine's main loop, which knows the next format character; a 0 conversion (the
// format ended inside the directive) emits only the padding.
// Example: "%-6a|" of "ab" -> "ab    |"; "%.3s" of u"abcdef" -> "abc"; "%r" of 0 -> "Success".
void ConvertText(PrintWriter* Writer, PrintDirective* Directive, va_list* Arguments, CHAR8* Scratch);
