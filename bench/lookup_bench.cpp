// Multi-condition lookup: 65,536 selected keys against 65,536 records, two conditions, three
// result fields.
//
//   lookup_bench                      generated data
//   lookup_bench --lookup_data=DIR    DIR/records.tsv and DIR/keys.tsv (bench/lookup_compare.py
//                                     writes them); the engine's result goes to DIR/cpp_result.tsv
//
// BM_LookupEngine times the engine on blocks (the whole table of records and keys).
// BM_LookupWindow times the OK button of frmFindD on a workbook: reading the selection and the
// searched sheet, the lookup and writing 【字典查询结果】. A sheet holds 65,536 rows, so there it
// is 65,535 records under the header row and 65,535 selected keys (a selection of all 65,536 rows
// would be whole columns, which the window refuses).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/window_system.h"
#include "host/workbook.h"
#include "tools/lookup/frm_find_d.h"
#include "tools/lookup/lookup_engine.h"
#include "tsv_data.h"

namespace {

using sp::Block;
using sp::Value;

std::string g_dataDir;

struct Data {
  Block records;  // header row excluded: c1 c2 r1 r2 r3
  Block keys;     // c1 c2
  std::vector<std::string> header;
};

using sp::bench::ReadTsv;

// The same shape as bench/lookup_compare.py writes: c1 = "K" + 0..9999, c2 = 0..9, an amount,
// a name and an amount with cents.
Data Generate(int records, int keys) {
  Data d;
  d.header = {"c1", "c2", "r1", "r2", "r3"};
  std::uint64_t x = 88172645463325252ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  d.records = Block(records, 5);
  for (int r = 1; r <= records; ++r) {
    d.records(r, 1) = Value::Text("K" + std::to_string(next() % 10000));
    d.records(r, 2) = Value::Number(static_cast<double>(next() % 10));
    d.records(r, 3) = Value::Number(static_cast<double>(next() % 100000));
    d.records(r, 4) = Value::Text("名" + std::to_string(r));
    d.records(r, 5) = Value::Number(static_cast<double>(next() % 10000000) / 100.0);
  }
  d.keys = Block(keys, 2);
  for (int r = 1; r <= keys; ++r) {
    d.keys(r, 1) = Value::Text("K" + std::to_string(next() % 10000));
    d.keys(r, 2) = Value::Number(static_cast<double>(next() % 10));
  }
  return d;
}

const Data& TheData() {
  static const Data data = [] {
    if (g_dataDir.empty()) return Generate(65536, 65536);
    Data d;
    d.records = ReadTsv(g_dataDir + "/records.tsv", &d.header);
    d.keys = ReadTsv(g_dataDir + "/keys.tsv", nullptr);
    return d;
  }();
  return data;
}

const sp::lookup::LookupColumns kColumns{{1, 2}, {3, 4, 5}};

void WriteResult(const Block& out, const std::string& path) {
  std::ofstream o(path);
  for (int r = 1; r <= out.rows(); ++r) {
    for (int c = 3; c <= out.cols(); ++c) o << (c > 3 ? "\t" : "") << sp::TextForm(out(r, c));
    o << "\n";
  }
}

void BM_LookupEngine(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    Block out = sp::lookup::LookupTable(d.records, d.keys, kColumns);
    benchmark::DoNotOptimize(out.data().data());
  }
  state.counters["records"] = d.records.rows();
  state.counters["keys"] = d.keys.rows();
}
BENCHMARK(BM_LookupEngine)->Unit(benchmark::kMillisecond);

void BM_LookupWindow(benchmark::State& state) {
  const Data& d = TheData();
  const int records = std::min(d.records.rows(), sp::kMaxRows - 1);
  const int keys = std::min(d.keys.rows(), sp::kMaxRows - 1);
  sp::Application app;
  sp::HeadlessWindowSystem ws;
  app.SetWindows(&ws);
  auto book = app.NewWorkbook();
  auto keySheet = app.ActiveWorksheet();
  auto data = book->AddSheet("数据", false);
  Block table(records + 1, 5);
  for (int c = 1; c <= 5; ++c) table(1, c) = Value::Text(d.header[c - 1]);
  for (int r = 1; r <= records; ++r)
    for (int c = 1; c <= 5; ++c) table(r + 1, c) = d.records(r, c);
  data->RangeOf(1, 1, records + 1, 5).SetValues(table, sp::WriteMode::AsIs);
  Block keyBlock(keys, 2);
  for (int r = 1; r <= keys; ++r)
    for (int c = 1; c <= 2; ++c) keyBlock(r, c) = d.keys(r, c);
  keySheet->RangeOf(1, 1, keys, 2).SetValues(keyBlock, sp::WriteMode::AsIs);
  keySheet->Activate();

  auto w = std::make_shared<sp::tools::frmFindD>(app);
  w->Handle();
  auto& sheets = w->Get<sp::ListBox>("lstFile");
  for (int r = 0; r < sheets.ListCount(); ++r)
    if (sheets.List(r, 0) == "数据") sheets.ClickRow(r);
  auto role = [&](int field, const char* text) {
    w->Get<sp::ListBox>("ListBox1").SetListIndex(-1);
    w->Get<sp::ComboBox>("ComboBox2").SetText(text);
    w->Get<sp::ListBox>("ListBox1").ClickRow(field - 1);
  };
  role(1, "查找条件1");
  role(2, "查找条件2");
  for (int f = 3; f <= 5; ++f) role(f, "显示结果");

  for (auto _ : state) {
    state.PauseTiming();
    keySheet->Activate();
    keySheet->RangeOf(1, 1, keys, 2).Select();
    state.ResumeTiming();
    w->Get<sp::CommandButton>("OKButton").Click();
  }
  if (!ws.Messages().empty()) state.SkipWithError(ws.Messages().front().text.c_str());
  state.counters["records"] = records;
  state.counters["keys"] = keys;
}
BENCHMARK(BM_LookupWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Our own flags go before Google Benchmark sees the rest.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--lookup_data=", 0) == 0) {
      g_dataDir = a.substr(14);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  if (!g_dataDir.empty())
    WriteResult(sp::lookup::LookupTable(TheData().records, TheData().keys, kColumns),
                g_dataDir + "/cpp_result.tsv");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
