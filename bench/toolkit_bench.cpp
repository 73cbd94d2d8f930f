// Benchmarks of the parsing toolkit: the conversions node parsers call most, and how
// the cost grows with the length of the text (every conversion is one pass, so time per
// character stays flat).
#include <benchmark/benchmark.h>

#include <string>

#include "devpath/core/toolkit.h"

namespace {

void BM_TextToNumber(benchmark::State& State, const char16_t* Text) {
  for (auto _ : State) {
    benchmark::DoNotOptimize(TextToNumber(Text));
  }
}
BENCHMARK_CAPTURE(BM_TextToNumber, Decimal, u"18446744073709551615");
BENCHMARK_CAPTURE(BM_TextToNumber, Hexadecimal, u"0x123456789ABCDEF0");

void BM_TextToGuid(benchmark::State& State) {
  EFI_GUID Guid;
  for (auto _ : State) {
    benchmark::DoNotOptimize(TextToGuid(u"E0C14753-F9BE-11D2-9A0C-0090273FC14D", &Guid));
  }
}
BENCHMARK(BM_TextToGuid);

void BM_TextToIpv6(benchmark::State& State, const char16_t* Text) {
  UINT8 Address[16];
  for (auto _ : State) {
    benchmark::DoNotOptimize(TextToIpv6(Text, Address));
  }
}
BENCHMARK_CAPTURE(BM_TextToIpv6, Full, u"2001:db8:85a3:0:0:8a2e:370:7334/64");
BENCHMARK_CAPTURE(BM_TextToIpv6, Compressed, u"fe80::1");

// An IPv4 address followed by State.range(0) prefix lengths "/1": linear in the count.
void BM_TextToIpv4Prefixes(benchmark::State& State) {
  std::u16string Text = u"10.0.0.1";
  for (int64_t Index = 0; Index < State.range(0); Index++) {
    Text += u"/1";
  }
  UINT8 Address[4];
  for (auto _ : State) {
    benchmark::DoNotOptimize(TextToIpv4(Text.c_str(), Address));
  }
  State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_TextToIpv4Prefixes)->RangeMultiplier(8)->Range(8, 1 << 18)->Complexity(benchmark::oN);

// An IPv6 address followed by a long tail: one measurement, not one per group.
void BM_TextToIpv6LongTail(benchmark::State& State) {
  std::u16string Text = u"1:2:3:4:5:6:7:8" + std::u16string(static_cast<size_t>(State.range(0)), u')');
  UINT8 Address[16];
  for (auto _ : State) {
    benchmark::DoNotOptimize(TextToIpv6(Text.c_str(), Address));
  }
  State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_TextToIpv6LongTail)->RangeMultiplier(8)->Range(8, 1 << 18)->Complexity(benchmark::oN);

// A text just over the bound is refused after reading 1000001 characters, whatever
// follows.
void BM_DecimalTextTooLong(benchmark::State& State) {
  std::u16string Text(static_cast<size_t>(State.range(0)), u'7');
  UINT64 Value;
  for (auto _ : State) {
    benchmark::DoNotOptimize(DecimalTextToU64(Text.c_str(), nullptr, &Value));
  }
}
BENCHMARK(BM_DecimalTextTooLong)->Arg(1000001)->Arg(8000000);

}  // namespace
