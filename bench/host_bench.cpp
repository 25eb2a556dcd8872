// The workbook engine: reading and writing a 65,536 x 20 block through Range (targets: under
// 20 ms each), the memory a filled cell takes (target: under 32 bytes for a number, plus the
// text for a text) and the general number form that keys, AutoFit and saving write.
//
// usage: host_bench [benchmark options]
// The memory figures are the counters bytes_per_cell (cell store) of BM_CellMemory/*.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "host/value.h"
#include "host/workbook.h"

namespace {

using namespace sp;

constexpr int kRows = kMaxRows;
constexpr int kCols = 20;

// Short Chinese texts as found in payrolls: names and departments.
std::string ShortText(int i) {
  static const char* kFamily[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
  static const char* kGiven[] = {"伟", "芳", "娜", "敏", "静", "强", "磊", "洋", "艳", "军", "杰"};
  return std::string(kFamily[i % 10]) + kGiven[(i / 10) % 11] + std::to_string(i % 997);
}

// Numbers in even columns, texts in odd ones (or numbers only).
Block MakeBlock(bool withTexts) {
  Block b(kRows, kCols);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      b(r, c) = withTexts && c % 2 == 1 ? Value::Text(ShortText(r * kCols + c))
                                        : Value::Number(r * 1.25 + c);
  return b;
}

void BM_RangeValuesRead(benchmark::State& state) {
  bool texts = state.range(0) != 0;
  Application app;
  app.NewWorkbook();
  auto sheet = app.ActiveWorksheet();
  Range range = sheet->RangeOf(1, 1, kRows, kCols);
  range.SetValues(MakeBlock(texts), WriteMode::AsIs);
  for (auto _ : state) {
    Block b = range.Values();
    benchmark::DoNotOptimize(b.data().data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.SetLabel(texts ? "numbers and short texts" : "numbers");
}
BENCHMARK(BM_RangeValuesRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RangeValuesWrite(benchmark::State& state) {
  bool texts = state.range(0) != 0;
  WriteMode mode = state.range(1) ? WriteMode::Typed : WriteMode::AsIs;
  Application app;
  app.NewWorkbook();
  auto sheet = app.ActiveWorksheet();
  Range range = sheet->RangeOf(1, 1, kRows, kCols);
  Block block = MakeBlock(texts);
  for (auto _ : state) range.SetValues(block, mode);
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.SetLabel(std::string(texts ? "numbers and short texts" : "numbers") +
                 (mode == WriteMode::Typed ? ", typed input" : ", as is"));
}
BENCHMARK(BM_RangeValuesWrite)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// Bytes of the cell store per filled cell: numbers only, or texts only (with their length).
void BM_CellMemory(benchmark::State& state) {
  bool texts = state.range(0) != 0;
  double bytes = 0, textBytes = 0;
  for (auto _ : state) {
    Application app;
    app.NewWorkbook();
    auto sheet = app.ActiveWorksheet();
    Block b(kRows, kCols);
    textBytes = 0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (texts) {
          b(r, c) = Value::Text(ShortText(r * kCols + c));
          textBytes += b(r, c).text().size();
        } else {
          b(r, c) = Value::Number(r + c * 0.5);
        }
      }
    sheet->RangeOf(1, 1, kRows, kCols).SetValues(b, WriteMode::AsIs);
    bytes = static_cast<double>(sheet->CellMemoryBytes());
  }
  double cells = static_cast<double>(kRows) * kCols;
  state.counters["bytes_per_cell"] = bytes / cells;
  if (texts) {
    state.counters["text_bytes_per_cell"] = textBytes / cells;
    state.counters["overhead_per_cell"] = (bytes - textBytes) / cells;
  }
  state.SetLabel(texts ? "short Chinese texts (8-11 bytes of UTF-8)" : "numbers");
}
BENCHMARK(BM_CellMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// WriteGeneralNumber over 4,096 numbers of one kind: 0 amounts with up to two decimals
// (123.45, -0.07), 1 whole numbers, 2 numbers with three to six decimals, 3 random doubles of
// every magnitude (mostly 15 or more digits), 4 random doubles below 1000 (ratios, results
// of divisions: all of them 15 or more digits, where short decimals are looked for in vain).
void BM_WriteGeneralNumber(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<long long> cents(-10000000, 10000000);
  std::uniform_int_distribution<int> decimals(3, 6);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::uniform_real_distribution<double> below1000(0, 1000);
  std::vector<double> values(4096);
  for (double& v : values) {
    switch (kind) {
      case 0:
        v = static_cast<double>(cents(rng)) / 100;
        break;
      case 1:
        v = static_cast<double>(cents(rng));
        break;
      case 2:
        v = static_cast<double>(cents(rng)) / std::pow(10.0, decimals(rng));
        break;
      default:
        v = mantissa(rng) * std::pow(10.0, exponent(rng));
        break;
    }
  }
  char buf[kGeneralNumberRoom];
  for (auto _ : state) {
    for (double v : values) {
      char* end = WriteGeneralNumber(buf, v);
      benchmark::DoNotOptimize(end);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(values.size()));
  static const char* kLabels[] = {"amounts, up to 2 decimals", "whole numbers", "3 to 6 decimals",
                                  "random doubles", "random doubles below 1000"};
  state.SetLabel(kLabels[kind]);
}
BENCHMARK(BM_WriteGeneralNumber)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
