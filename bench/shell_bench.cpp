// Income tax runs, the selection prologue and the menu, at the sheet's full height.

#include <benchmark/benchmark.h>

#include "common/range_helpers.h"
#include "host/window_system.h"
#include "shell/connect.h"
#include "tools/payroll/frm_gs.h"

namespace {

using namespace sp;

void FillIncomes(Worksheet& sheet, int rows) {
  Block b(rows, 1);
  for (int r = 1; r <= rows; ++r) b(r, 1) = Value::Number(3000 + (r * 37) % 90000 + 0.5);
  sheet.RangeAt("A1").Resize(rows, 1).SetValues(b);
}

// One OK run of frmGS on a whole column of `rows` incomes: clip, compute, insert, write.
void BM_IncomeTaxRun(benchmark::State& state) {
  int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Application app;
    HeadlessWindowSystem ws;
    app.SetWindows(&ws);
    app.NewWorkbook();
    auto sheet = app.ActiveWorksheet();
    FillIncomes(*sheet, rows);
    sheet->RangeAt("A:A").Select();
    auto w = std::make_shared<tools::frmGS>(app);
    w->Handle();
    state.ResumeTiming();
    w->Get<CommandButton>("OKButton").Click();
    benchmark::DoNotOptimize(sheet->Get(rows, 2));
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_IncomeTaxRun)->Arg(1000)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_TaxOnIncome(benchmark::State& state) {
  double income = 3000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tools::TaxOnIncome(income, 3500));
    income += 13.7;
    if (income > 100000) income = 3000;
  }
}
BENCHMARK(BM_TaxOnIncome);

// ClipToUsedRange of a whole column over a used range of 65,536 x 4 cells.
void BM_ClipWholeColumn(benchmark::State& state) {
  Application app;
  HeadlessWindowSystem ws;
  app.SetWindows(&ws);
  app.NewWorkbook();
  auto sheet = app.ActiveWorksheet();
  FillIncomes(*sheet, kMaxRows);
  sheet->Cells(kMaxRows, 4).SetValue(Value::Number(1));
  sheet->RangeAt("A:A").Select();
  ClipOptions o;
  o.sheet = sheet;
  for (auto _ : state) benchmark::DoNotOptimize(ClipToUsedRange(app, o));
  state.SetItemsProcessed(state.iterations() * kMaxRows);
}
BENCHMARK(BM_ClipWholeColumn)->Unit(benchmark::kMillisecond);

// Connection and disconnection: the menu built and removed.
void BM_ConnectDisconnect(benchmark::State& state) {
  Application app;
  HeadlessWindowSystem ws;
  app.SetWindows(&ws);
  for (auto _ : state) {
    shell::Connect c;
    c.AddinInstance_OnConnection(app, 1, nullptr, nullptr);
    c.AddinInstance_OnDisconnection(0, nullptr);
  }
}
BENCHMARK(BM_ConnectDisconnect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
