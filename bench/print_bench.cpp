// The print engine against the host C library and against {fmt}: the same formats and
// arguments through FormatInto (8-bit format and output), snprintf and
// fmt::format_to_n, and through the 16-bit engine and swprintf. Each case is registered
// under one name per side, ".../engine", ".../snprintf" and ".../fmt" (or
// ".../swprintf"), so bench/report can put them side by side.
//
// Directives are chosen where all sides produce the same text: "%X" rather than "%x"
// (the engine's hexadecimal digits are always upper case), "%a" against "%s" for 8-bit
// text, "%s" against "%ls" for 16-bit text, and the {fmt} format that prints the same
// characters ("{:08X}" for "%08X", "{:<8}" for "%-8d"). {fmt} gets a terminator after
// its text, as the other two write one. The literal case hands {fmt} its format at run
// time (fmt::runtime), as the other two take theirs.
#include <benchmark/benchmark.h>
#if REGULATORY_BENCH_WITH_FMT
#include <fmt/format.h>
// The {fmt} side of a case; without {fmt} (libfmt-dev) the case has no such side.
#define REGULATORY_FMT_SIDE(...) __VA_ARGS__
#else
#define REGULATORY_FMT_SIDE(...) nullptr
#endif

#include <cstdio>
#include <cwchar>
#include <string>
#include <type_traits>

#include "base/print.h"
#include "bench/bench_support.h"

namespace {

constexpr size_t BufferCharacters = 256;

// Arguments change every iteration (a linear congruential step), so neither side can
// be measured on a value the compiler or a cache of results already knows.
inline UINT32 NextValue(UINT32 Value) {
  return Value * 1664525u + 1013904223u;
}

template <typename Character, typename Print>
void RegisterSide(const std::string& Name, Print PrintOne) {
  benchmark::RegisterBenchmark(Name.c_str(), [PrintOne](benchmark::State& State) {
    Character Buffer[BufferCharacters];
    UINT32 Value = 0x12345678;
    for (auto _ : State) {
      benchmark::DoNotOptimize(PrintOne(Buffer, Value));
      benchmark::ClobberMemory();
      Value = NextValue(Value);
    }
  });
}

// fmt::format_to_n into a buffer of BufferCharacters, cut and terminated as snprintf
// cuts and terminates; returns the untruncated length, as snprintf does.
#if REGULATORY_BENCH_WITH_FMT
template <typename... Arguments>
size_t FmtInto(char* Buffer, fmt::format_string<Arguments...> Format, Arguments&&... Values) {
  auto Result = fmt::format_to_n(Buffer, BufferCharacters - 1, Format, static_cast<Arguments&&>(Values)...);
  *Result.out = 0;
  return Result.size;
}
#endif

// One 8-bit case: the engine, snprintf and {fmt} over the same arguments.
// The three sides are checked once to print the same text, so the case compares like with like.
template <typename Engine, typename Library, typename Fmt>
void RegisterNarrowCase(const char* Case, Engine EngineOne, Library LibraryOne, Fmt FmtOne) {
  CHAR8 EngineText[BufferCharacters];
  char LibraryText[BufferCharacters];
  EngineOne(EngineText, 0x12345678);
  LibraryOne(LibraryText, 0x12345678);
  std::string Printed(reinterpret_cast<const char*>(EngineText));
  std::string FmtPrinted = Printed;
  if constexpr (!std::is_same_v<Fmt, std::nullptr_t>) {
    char FmtText[BufferCharacters];
    FmtOne(FmtText, 0x12345678);
    FmtPrinted = FmtText;
  }
  if (Printed != LibraryText || Printed != FmtPrinted) {
    StopBenchmarks(std::string("the sides of Print8/") + Case + " print different texts: \"" + Printed + "\", \"" +
                   LibraryText + "\", \"" + FmtPrinted + "\"");
  }
  RegisterSide<CHAR8>(std::string("Print8/") + Case + "/engine", EngineOne);
  RegisterSide<char>(std::string("Print8/") + Case + "/snprintf", LibraryOne);
  if constexpr (!std::is_same_v<Fmt, std::nullptr_t>) {
    RegisterSide<char>(std::string("Print8/") + Case + "/fmt", FmtOne);
  }
}

// One 16-bit case: the engine with 16-bit format and output, and swprintf.
template <typename Engine, typename Library>
void RegisterWideCase(const char* Case, Engine EngineOne, Library LibraryOne) {
  RegisterSide<CHAR16>(std::string("Print16/") + Case + "/engine", EngineOne);
  RegisterSide<wchar_t>(std::string("Print16/") + Case + "/swprintf", LibraryOne);
}

constexpr UINTN Wide = PrintFormatWide | PrintOutputWide;
const char NarrowWord[] = "NVMe namespace";
const char16_t WideWord[] = u"NVMe namespace";
const wchar_t LibraryWideWord[] = L"NVMe namespace";

int RegisterPrintCases() {
  RegisterNarrowCase(
      "decimal", [](CHAR8* B, UINT32 V) { return FormatInto(B, BufferCharacters, 0, "%d", static_cast<int>(V)); },
      [](char* B, UINT32 V) { return snprintf(B, BufferCharacters, "%d", static_cast<int>(V)); },
      REGULATORY_FMT_SIDE([](char* B, UINT32 V) { return FmtInto(B, "{}", static_cast<int>(V)); }));
  RegisterNarrowCase(
      "unsigned-64", [](CHAR8* B, UINT32 V) { return FormatInto(B, BufferCharacters, 0, "%lu", UINT64{V} * 0x9E3779B97F4Au); },
      [](char* B, UINT32 V) { return snprintf(B, BufferCharacters, "%lu", static_cast<unsigned long>(UINT64{V} * 0x9E3779B97F4Au)); },
      REGULATORY_FMT_SIDE([](char* B, UINT32 V) { return FmtInto(B, "{}", UINT64{V} * 0x9E3779B97F4Au); }));
  RegisterNarrowCase(
      "hex-padded", [](CHAR8* B, UINT32 V) { return FormatInto(B, BufferCharacters, 0, "%08X", V); },
      [](char* B, UINT32 V) { return snprintf(B, BufferCharacters, "%08X", V); },
      REGULATORY_FMT_SIDE([](char* B, UINT32 V) { return FmtInto(B, "{:08X}", V); }));
  RegisterNarrowCase(
      "hex-64", [](CHAR8* B, UINT32 V) { return FormatInto(B, BufferCharacters, 0, "0x%lX", UINT64{V} << 20); },
      [](char* B, UINT32 V) { return snprintf(B, BufferCharacters, "0x%lX", static_cast<unsigned long>(UINT64{V} << 20)); },
      REGULATORY_FMT_SIDE([](char* B, UINT32 V) { return FmtInto(B, "0x{:X}", UINT64{V} << 20); }));
  RegisterNarrowCase(
      "justified", [](CHAR8* B, UINT32 V) { return FormatInto(B, BufferCharacters, 0, "%-8d|%8d|", static_cast<int>(V % 1000), static_cast<int>(V % 77)); },
      [](char* B, UINT32 V) { return snprintf(B, BufferCharacters, "%-8d|%8d|", static_cast<int>(V % 1000), static_cast<int>(V % 77)); },
      REGULATORY_FMT_SIDE([](char* B, UINT32 V) { return FmtInto(B, "{:<8}|{:>8}|", static_cast<int>(V % 1000), static_cast<int>(V % 77)); }));
  RegisterNarrowCase(
      "text", [](CHAR8* B, UINT32 V) { return FormatInto(B, BufferCharacters, 0, "%a", NarrowWord + (V & 3)); },
      [](char* B, UINT32 V) { return snprintf(B, BufferCharacters, "%s", NarrowWord + (V & 3)); },
      REGULATORY_FMT_SIDE([](char* B, UINT32 V) { return FmtInto(B, "{}", NarrowWord + (V & 3)); }));
  RegisterNarrowCase(
      "literal", [](CHAR8* B, UINT32 V) { return FormatInto(B, BufferCharacters, 0, "MAC(001122334455,0x1)/IPv4(0.0.0.0)" + (V & 1)); },
      [](char* B, UINT32 V) { return snprintf(B, BufferCharacters, "MAC(001122334455,0x1)/IPv4(0.0.0.0)" + (V & 1)); },
      REGULATORY_FMT_SIDE([](char* B, UINT32 V) {
        auto Result = fmt::format_to_n(B, BufferCharacters - 1, fmt::runtime("MAC(001122334455,0x1)/IPv4(0.0.0.0)" + (V & 1)));
        *Result.out = 0;
        return Result.size;
      }));
  RegisterNarrowCase(
      "mixed",
      [](CHAR8* B, UINT32 V) {
        return FormatInto(B, BufferCharacters, 0, "%a(%d,0x%X,0x%08X) %u", NarrowWord, static_cast<int>(V & 0xFF), V >> 8, V, V);
      },
      [](char* B, UINT32 V) {
        return snprintf(B, BufferCharacters, "%s(%d,0x%X,0x%08X) %u", NarrowWord, static_cast<int>(V & 0xFF), V >> 8, V, V);
      },
      REGULATORY_FMT_SIDE([](char* B, UINT32 V) {
        return FmtInto(B, "{}({},0x{:X},0x{:08X}) {}", NarrowWord, static_cast<int>(V & 0xFF), V >> 8, V, V);
      }));

  RegisterWideCase(
      "decimal", [](CHAR16* B, UINT32 V) { return FormatInto(B, BufferCharacters, Wide, u"%d", static_cast<int>(V)); },
      [](wchar_t* B, UINT32 V) { return swprintf(B, BufferCharacters, L"%d", static_cast<int>(V)); });
  RegisterWideCase(
      "unsigned-64", [](CHAR16* B, UINT32 V) { return FormatInto(B, BufferCharacters, Wide, u"%lu", UINT64{V} * 0x9E3779B97F4Au); },
      [](wchar_t* B, UINT32 V) { return swprintf(B, BufferCharacters, L"%lu", static_cast<unsigned long>(UINT64{V} * 0x9E3779B97F4Au)); });
  RegisterWideCase(
      "hex-padded", [](CHAR16* B, UINT32 V) { return FormatInto(B, BufferCharacters, Wide, u"%08X", V); },
      [](wchar_t* B, UINT32 V) { return swprintf(B, BufferCharacters, L"%08X", V); });
  RegisterWideCase(
      "hex-64", [](CHAR16* B, UINT32 V) { return FormatInto(B, BufferCharacters, Wide, u"0x%lX", UINT64{V} << 20); },
      [](wchar_t* B, UINT32 V) { return swprintf(B, BufferCharacters, L"0x%lX", static_cast<unsigned long>(UINT64{V} << 20)); });
  RegisterWideCase(
      "justified", [](CHAR16* B, UINT32 V) { return FormatInto(B, BufferCharacters, Wide, u"%-8d|%8d|", static_cast<int>(V % 1000), static_cast<int>(V % 77)); },
      [](wchar_t* B, UINT32 V) { return swprintf(B, BufferCharacters, L"%-8d|%8d|", static_cast<int>(V % 1000), static_cast<int>(V % 77)); });
  RegisterWideCase(
      "text", [](CHAR16* B, UINT32 V) { return FormatInto(B, BufferCharacters, Wide, u"%s", WideWord + (V & 3)); },
      [](wchar_t* B, UINT32 V) { return swprintf(B, BufferCharacters, L"%ls", LibraryWideWord + (V & 3)); });
  RegisterWideCase(
      "literal", [](CHAR16* B, UINT32 V) { return FormatInto(B, BufferCharacters, Wide, u"MAC(001122334455,0x1)/IPv4(0.0.0.0)" + (V & 1)); },
      [](wchar_t* B, UINT32 V) { return swprintf(B, BufferCharacters, L"MAC(001122334455,0x1)/IPv4(0.0.0.0)" + (V & 1)); });
  RegisterWideCase(
      "mixed",
      [](CHAR16* B, UINT32 V) {
        return FormatInto(B, BufferCharacters, Wide, u"%s(%d,0x%X,0x%08X) %u", WideWord, static_cast<int>(V & 0xFF), V >> 8, V, V);
      },
      [](wchar_t* B, UINT32 V) {
        return swprintf(B, BufferCharacters, L"%ls(%d,0x%X,0x%08X) %u", LibraryWideWord, static_cast<int>(V & 0xFF), V >> 8, V, V);
      });
  return 0;
}

const int Registered = RegisterPrintCases();

}  // namespace
