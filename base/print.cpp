// The formatted-print engine's main loop: the format measured, then walked, each stage
// in its own file.
//
// FormatEngine measures the format (refusing one that is too long before anything is
// written), then walks it. A run of ordinary characters (up to the next "%", line
// break or end) is found by the scan of base/print_scan.h and copied straight from the
// format; the first run is found by the pass that measures the format. A "%" hands the
// format to the reader (base/print_reader.h), which turns the characters after it into
// a PrintDirective; the directive and its argument go to a converter, for numbers
// (base/print_int_converter.h) or for everything else (base/print_string_converter.h),
// and the converters lay their text out through the one writer (base/print_writer.h),
// which alone touches the output and keeps counting what does not fit. The engine
// allocates nothing: digits that do not go straight into the output, and the GUID,
// time, status and character texts, are built in one 38-byte local buffer per call.
#include "base/print.h"

#include "base/print_int_converter.h"
#include "base/print_reader.h"
#include "base/print_scan.h"
#include "base/print_string_converter.h"
#include "base/print_structs.h"
#include "base/print_writer.h"

namespace {

// The format's length in characters, reading at most PrintMaximumLength + 1 of them,
// and LeadingRun: the number of ordinary characters before the first special one. The
// leading run is scanned as the main loop scans runs, and the rest only for the
// terminator, so a format that is all text is read once to measure it and once to copy it.
template <UINTN Unit>
UINTN MeasureFormat(const UINT8* Format, UINTN* LeadingRun) {
  const UINTN Maximum = PrintMaximumLength + 1;
  // One character alone (formats often begin with a directive), then whole words: a
  // format's leading run is usually long or empty.
  UINTN Run = PrintScan<Unit, PrintStopAtSpecial, 1>(Format, Maximum);
  *LeadingRun = Run;
  if (Run < Maximum && FormatCharacterAt<Unit>(Format + Run * Unit) == 0) {
    return Run;  // a format that is all plain text: nothing more to measure
  }
  return Run + PrintScan<Unit, PrintStopAtTerminator>(Format + Run * Unit, Maximum - Run);
}

// Copies the first Run format characters at Position, as many as the output has room
// for, and returns the position after the ones taken.
template <UINTN Unit>
inline const UINT8* CopyLiteralRun(PrintWriter* Writer, const UINT8* Position, UINTN Run) {
  UINTN Room = PrintWriterRoom(Writer);
  UINTN Copy = Run < Room ? Run : Room;
  PrintWriterText(Writer, Position, Unit, Copy);
  return Position + Copy * Unit;
}

// Walks the measured format from Position to its terminator at End, of which the first
// LeadingRun characters are ordinary, until the format ends or the output is full.
template <UINTN Unit>
PRINT_STAGE_INLINE void FormatWalk(PrintWriter* Writer, const UINT8* Position, const UINT8* End, UINTN LeadingRun,
                                   va_list* Arguments) {
  CHAR8 Scratch[PrintScratchSize];
  Position = CopyLiteralRun<Unit>(Writer, Position, LeadingRun);
  while (!PrintWriterFull(Writer)) {
    CHAR16 Character = FormatCharacterAt<Unit>(Position);
    if (!IsSpecialFormatCharacter(Character)) {
      // Ordinary characters are laid out as themselves. The scan stops at the format's
      // terminator at the latest.
      UINTN Run = PrintScan<Unit, PrintStopAtSpecial>(Position, static_cast<UINTN>(End - Position) / Unit + 1);
      Position = CopyLiteralRun<Unit>(Writer, Position, Run);
      continue;
    }
    if (Character == 0) {
      break;
    }
    Position += Unit;
    PrintDirective Directive;
    if (Character == '%') {
      Position = ReadDirective<Unit>(Position, Arguments, &Directive);
    } else {
      // A line break in the format takes the same path as "%\n" and "%\r".
      Directive = PrintDirective{0, 0, 1, Character};
    }
    switch (Directive.Conversion) {
      case 'd':
      case 'u':
      case 'x':
      case 'X':
      case 'p':
        ConvertInteger(Writer, &Directive, Arguments, Scratch);
        break;
      case '\n':
        // "\n" and "\n\r" both give one line break.
        if (FormatCharacterAt<Unit>(Position) == '\r') {
          Position += Unit;
        }
        EmitMeasuredText(Writer, &Directive, NarrowText(LineBreakText));
        break;
      case '\r':
        if (FormatCharacterAt<Unit>(Position) == '\n') {
          Position += Unit;
          EmitMeasuredText(Writer, &Directive, NarrowText(LineBreakText));
        } else {
          EmitMeasuredText(Writer, &Directive, NarrowText(CarriageReturnText));
        }
        break;
      case 'a':
      case 's':
      case 'S':
        if (!(Directive.Flags & (PrintWidthGiven | PrintPrecisionGiven))) {
          EmitPlainText(Writer, TakeTextArgument(Arguments, Directive.Conversion));
          break;
        }
        ConvertText(Writer, &Directive, Arguments, Scratch);
        break;
      default:
        ConvertText(Writer, &Directive, Arguments, Scratch);
        break;
    }
  }
}

// FormatEngine over a list the caller owns: FormatInto and WideFormatInto hand over
// their own list, so only FormatEngine, whose list arrives by value, copies one.
UINTN FormatArguments(void* Buffer, UINTN Size, UINTN Flags, const void* Format, va_list* Arguments) {
  const PrintMode Mode = {(Flags & PrintOutputWide) != 0, (Flags & PrintFormatWide) != 0,
                          (Flags & PrintCountOnly) != 0};
  if (Format == nullptr || Size > PrintMaximumLength) {
    return 0;
  }
  if (!Mode.CountOnly && (Buffer == nullptr || Size == 0)) {
    return 0;
  }
  const UINT8* Start = static_cast<const UINT8*>(Format);
  UINTN LeadingRun;
  UINTN Length = Mode.FormatWide ? MeasureFormat<2>(Start, &LeadingRun) : MeasureFormat<1>(Start, &LeadingRun);
  if (Length > PrintMaximumLength) {
    return 0;
  }
  PrintWriter Writer = PrintWriterStart(Buffer, Size, Mode.OutputWide ? 2 : 1, Mode.CountOnly);
  if (LeadingRun == Length) {
    // A format without directives or line breaks is its own text.
    UINTN Room = PrintWriterRoom(&Writer);
    PrintWriterText(&Writer, Start, Mode.FormatWide ? 2 : 1, Length < Room ? Length : Room);
    return PrintWriterFinish(&Writer);
  }
  if (Mode.FormatWide) {
    FormatWalk<2>(&Writer, Start, Start + 2 * Length, LeadingRun, Arguments);
  } else {
    FormatWalk<1>(&Writer, Start, Start + Length, LeadingRun, Arguments);
  }
  return PrintWriterFinish(&Writer);
}

// FormatInto's separate path for an 8-bit format without directives or line breaks into
// 8-bit output: the scan that measures the format, one copy and the terminator, without
// FormatArguments' set-up, which costs more than the copy of a short text. Returns false,
// having written nothing, for any other call, which FormatArguments then handles,
// refusals included. It prints what FormatArguments prints (the format's first Size - 1
// characters at most, then the terminator): the print engine's fuzz target prints every
// format through FormatInto and through FormatEngine, which never comes here, and
// compares the bytes and results, and the engine's tests do the same over formats
// without directives at every buffer size.
inline bool PrintPlainFormat(void* Buffer, UINTN Size, UINTN Flags, const void* Format, UINTN* Result) {
  if ((Flags & (PrintOutputWide | PrintFormatWide | PrintCountOnly)) != 0 || Format == nullptr ||
      Buffer == nullptr || Size == 0 || Size > PrintMaximumLength) {
    return false;
  }
  const UINT8* Start = static_cast<const UINT8*>(Format);
  UINTN Run = PrintScan<1, PrintStopAtSpecial, 1>(Start, PrintMaximumLength + 1);
  if (Run > PrintMaximumLength || Start[Run] != 0) {
    return false;  // a directive, a line break, or too long a format
  }
  UINTN Copy = Run < Size - 1 ? Run : Size - 1;
  PrintCopyBytes(static_cast<UINT8*>(Buffer), Start, Copy);
  static_cast<UINT8*>(Buffer)[Copy] = 0;
  *Result = Copy;
  return true;
}

}  // namespace

UINTN FormatEngine(void* Buffer, UINTN Size, UINTN Flags, const void* Format, va_list Arguments) {
  // va_list is an array type on some ABIs and a pointer on others; a local copy passed
  // by address lets the stages consume arguments on every target.
  va_list Local;
  va_copy(Local, Arguments);
  UINTN Result = FormatArguments(Buffer, Size, Flags, Format, &Local);
  va_end(Local);
  return Result;
}

UINTN FormatInto(void* Buffer, UINTN Size, UINTN Flags, const void* Format, ...) {
  UINTN Result;
  if (PrintPlainFormat(Buffer, Size, Flags, Format, &Result)) {
    return Result;
  }
  va_list Arguments;
  va_start(Arguments, Format);
  Result = FormatArguments(Buffer, Size, Flags, Format, &Arguments);
  va_end(Arguments);
  return Result;
}

UINTN WideFormatInto(CHAR16* Buffer, UINTN SizeBytes, const CHAR16* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Result = FormatArguments(Buffer, SizeBytes / 2, PrintOutputWide | PrintFormatWide, Format, &Arguments);
  va_end(Arguments);
  return Result;
}
