// Classified summary: 65,536 records x 12 columns.
//
//   summary_bench                       generated data
//   summary_bench --summary_data=DIR    DIR/records.tsv (bench/summary_compare.py writes it); the
//                                       engines' results go to DIR/cpp_grouped.tsv and
//                                       DIR/cpp_crosstab.tsv
//
// Columns: 部门 (20 keys), 项目 (50 keys), 客户 (1,000 keys), 月份, 金额, 数量, 单价, 折扣, 成本,
// 税额, 备注, 编号.
// Grouped summary: grouping fields 部门 and 项目 (1,000 groups); 金额 求和, 数量 计数, 单价 平均值,
// 折扣 最小值, 成本 最大值; without and with the detail rows.
// Cross-tab: row field 客户, column field 项目 (50 keys), 金额 求和 and 数量 计数.
//
// BM_*Engine time the engines on the block of records. BM_*Window time the OK button of frmHZ
// on a workbook: reading the records, the engine and writing 【分类汇总结果】 with its column
// widths. A sheet holds 65,536 rows, so there it is 65,535 records under the header row, and with
// the detail rows 64,534 records (records, 1,000 subtotal rows and the grand total fill the sheet).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/window_system.h"
#include "host/workbook.h"
#include "tools/summary/frm_hz.h"
#include "tools/summary/summary_engine.h"
#include "tsv_data.h"

namespace {

using sp::Block;
using sp::Value;
using sp::summary::SummaryField;

std::string g_dataDir;

struct Data {
  std::vector<std::string> header;
  Block records;  // header row excluded
};

using sp::bench::ReadTsv;

// The same shape as bench/summary_compare.py writes.
Data Generate(int records) {
  Data d;
  d.header = {"部门", "项目", "客户", "月份", "金额", "数量",
              "单价", "折扣", "成本", "税额", "备注", "编号"};
  std::uint64_t x = 88172645463325252ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  auto money = [&] { return static_cast<double>(next() % 10000000) / 100.0; };
  const char* notes[] = {"", "加急", "月结", "现金", ""};
  d.records = Block(records, 12);
  for (int r = 1; r <= records; ++r) {
    d.records(r, 1) = Value::Text("部门" + std::to_string(next() % 20));
    d.records(r, 2) = Value::Text("项目" + std::to_string(next() % 50));
    d.records(r, 3) = Value::Text("客户" + std::to_string(next() % 1000));
    d.records(r, 4) = Value::Text(std::to_string(1 + next() % 12) + "月");
    d.records(r, 5) = Value::Number(money());
    d.records(r, 6) = Value::Number(static_cast<double>(1 + next() % 100));
    d.records(r, 7) = Value::Number(money());
    d.records(r, 8) = Value::Number(static_cast<double>(next() % 100) / 100.0);
    d.records(r, 9) = Value::Number(money());
    d.records(r, 10) = Value::Number(money());
    const char* note = notes[next() % 5];
    if (*note) d.records(r, 11) = Value::Text(note);
    d.records(r, 12) = Value::Text("NO" + std::to_string(r));
  }
  return d;
}

const Data& TheData() {
  static const Data data = [] {
    if (g_dataDir.empty()) return Generate(65536);
    Data d;
    d.records = ReadTsv(g_dataDir + "/records.tsv", &d.header);
    return d;
  }();
  return data;
}

// Roles by column (1-based), as the window would hold them.
const char* const kGroupedRoles[] = {"分类字段", "分类字段", "",       "", "求和", "计数",
                                     "平均值",   "最小值",   "最大值", "", "",     ""};
const char* const kCrossTabRoles[] = {"", "列字段", "分类字段", "", "求和", "计数",
                                      "", "",       "",         "", "",     ""};

std::vector<SummaryField> Fields(const char* const* roles) {
  std::vector<SummaryField> fields;
  for (int c = 0; c < 12; ++c)
    fields.push_back(SummaryField{Value::Text(TheData().header[c]), roles[c], ""});
  return fields;
}

std::string Text(const Value& v) {
  if (v.kind() != sp::ValueKind::Number) return sp::TextForm(v);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v.number());
  return buf;
}

void WriteBlock(const Block& b, const std::string& path) {
  std::ofstream o(path);
  for (int r = 1; r <= b.rows(); ++r) {
    for (int c = 1; c <= b.cols(); ++c) o << (c > 1 ? "\t" : "") << Text(b(r, c));
    o << "\n";
  }
}

void BM_GroupedEngine(benchmark::State& state) {
  const Data& d = TheData();
  const auto fields = Fields(kGroupedRoles);
  const bool detail = state.range(0) != 0;
  int groups = 0;
  for (auto _ : state) {
    auto out = sp::summary::BuildGroupedSummary(d.records, fields, detail);
    groups = out.groups;
    benchmark::DoNotOptimize(out.rows.data().data());
  }
  state.counters["records"] = d.records.rows();
  state.counters["groups"] = groups;
}
BENCHMARK(BM_GroupedEngine)->ArgName("detail")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CrossTabEngine(benchmark::State& state) {
  const Data& d = TheData();
  const auto fields = Fields(kCrossTabRoles);
  int rows = 0, cols = 0;
  for (auto _ : state) {
    auto out = sp::summary::BuildCrossTabTable(d.records, fields, 65536, 256);
    rows = out.rowKeys;
    cols = out.columnKeys;
    benchmark::DoNotOptimize(out.table.data().data());
  }
  state.counters["records"] = d.records.rows();
  state.counters["rowKeys"] = rows;
  state.counters["columnKeys"] = cols;
}
BENCHMARK(BM_CrossTabEngine)->Unit(benchmark::kMillisecond);

// The OK button of a summary window on a sheet holding the data (65,535 records).
void RunWindow(benchmark::State& state, const char* const* roles, bool detail) {
  const Data& d = TheData();
  int records = std::min(d.records.rows(), sp::kMaxRows - 1);
  if (detail) {
    // Records, a subtotal row per group and the grand total row must fit under the header row.
    int groups = sp::summary::BuildGroupedSummary(d.records, Fields(roles), false).groups;
    records = std::min(records, sp::kMaxRows - 2 - groups);
  }
  sp::Application app;
  sp::HeadlessWindowSystem ws;
  app.SetWindows(&ws);
  auto book = app.NewWorkbook();
  auto sheet = app.ActiveWorksheet();
  Block table(records + 1, 12);
  for (int c = 1; c <= 12; ++c) table(1, c) = Value::Text(d.header[c - 1]);
  for (int r = 1; r <= records; ++r)
    for (int c = 1; c <= 12; ++c) table(r + 1, c) = d.records(r, c);
  sheet->RangeOf(1, 1, records + 1, 12).SetValues(table, sp::WriteMode::AsIs);

  auto w = std::make_shared<sp::tools::frmHZ>(app);
  w->Handle();
  auto& list = w->Get<sp::ListBox>("ListBox1");
  auto& role = w->Get<sp::ComboBox>("ComboBox2");
  for (int c = 0; c < 12; ++c) {
    list.ClickRow(c);
    role.SetText(roles[c]);
  }
  w->Get<sp::CheckBox>("CheckBox2").SetValue(detail ? 1 : 0);
  for (auto _ : state) w->Get<sp::CommandButton>("OKButton").Click();
  if (!ws.Messages().empty()) state.SkipWithError(ws.Messages().front().text.c_str());
  state.counters["records"] = records;
}

void BM_GroupedWindow(benchmark::State& state) {
  RunWindow(state, kGroupedRoles, state.range(0) != 0);
}
BENCHMARK(BM_GroupedWindow)->ArgName("detail")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CrossTabWindow(benchmark::State& state) { RunWindow(state, kCrossTabRoles, false); }
BENCHMARK(BM_CrossTabWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Our own flags go before Google Benchmark sees the rest.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--summary_data=", 0) == 0) {
      g_dataDir = a.substr(15);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  if (!g_dataDir.empty()) {
    WriteBlock(
        sp::summary::BuildGroupedSummary(TheData().records, Fields(kGroupedRoles), false).rows,
        g_dataDir + "/cpp_grouped.tsv");
    WriteBlock(
        sp::summary::BuildCrossTabTable(TheData().records, Fields(kCrossTabRoles), 65536, 256)
            .table,
        g_dataDir + "/cpp_crosstab.tsv");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
