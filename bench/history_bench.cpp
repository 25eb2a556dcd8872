// Undo and redo of whole tool runs: an income tax run on 65,536 rows and salary slips for
// 10,000 employees with 30 columns. Targets: each undo and each redo under 50 ms; the run with
// its history recorded under 20 % slower than without; the memory of the step is reported
// (step_MB; undone_step_MB is the step kept for redo, which holds the run's results). Many
// single-cell steps past the history's budget cost the same per edit at any count.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "host/history.h"
#include "host/value.h"
#include "host/window_system.h"
#include "host/workbook.h"
#include "tools/payroll/frm_gs.h"
#include "tools/payroll/frm_gzt.h"

namespace {

using namespace sp;

constexpr int kTaxRows = 65536;
constexpr int kEmployees = 10000;
constexpr int kColumns = 30;

void FillIncomes(Worksheet& sheet) {
  Block b(kTaxRows, 1);
  for (int r = 1; r <= kTaxRows; ++r) b(r, 1) = Value::Number(3000 + (r * 37) % 90000 + 0.5);
  sheet.RangeAt("A1").Resize(kTaxRows, 1).SetValues(b);
}

void FillPayroll(Worksheet& sh) {
  const int h = 2;
  Block b(h + kEmployees, kColumns);
  b(1, 1) = Value::Text("2026年12月工资表");
  for (int c = 1; c <= kColumns; ++c) b(2, c) = Value::Text("项目" + std::to_string(c));
  for (int e = 1; e <= kEmployees; ++e) {
    int r = h + e;
    b(r, 1) = Value::Text("员工" + std::to_string(e));
    b(r, 2) = Value::Text("部门" + std::to_string(e % 17));
    for (int c = 3; c <= kColumns; ++c) b(r, c) = Value::Number(e * 0.5 + c);
  }
  sh.RangeOf(1, 1, h + kEmployees, kColumns).SetValues(b, WriteMode::AsIs);
  sh.RangeOf(1, 1, 1, kColumns).Merge();
  sh.RangeOf(1, 1, h, kColumns).SetInteriorColorIndex(8);
  sh.SetRowHeight(1, 28);
}

// A workbook with a tool's data, and the tool run as the user starts it: one action.
struct Fixture {
  Application app;
  HeadlessWindowSystem ws;
  std::function<void()> run;

  explicit Fixture(bool tax, bool history) {
    app.SetWindows(&ws);
    WorkbookPtr book = app.NewWorkbook();
    auto sheet = app.ActiveWorksheet();
    if (tax) {
      FillIncomes(*sheet);
      sheet->RangeAt("A:A").Select();
      run = [this] {
        auto w = std::make_shared<tools::frmGS>(app);
        w->Handle();
        RunUserAction(app, [&] { w->Get<CommandButton>("OKButton").Click(); });
        w->Unload();
      };
    } else {
      FillPayroll(*sheet);
      run = [this, sheet] { RunUserAction(app, [&] { tools::GenerateSalarySlips(*sheet, 2); }); };
    }
    // What filled the sheet is no step of the run.
    book->EndHistory();
    if (history) book->StartHistory();
  }
  History& H() { return *app.ActiveWorkbook()->GetHistory(); }
};

// The run itself, with (history:1) and without (history:0) its step recorded.
void Run(benchmark::State& state, bool tax) {
  bool history = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<Fixture>(tax, history);
    state.ResumeTiming();
    f->run();
    state.PauseTiming();
    if (history) state.counters["step_MB"] = f->H().LastStepBytes() / 1048576.0;
    f.reset();
    state.ResumeTiming();
  }
}

void UndoRedo(benchmark::State& state, bool tax, bool redo) {
  Fixture f(tax, true);
  auto sheet = f.app.ActiveWorkbook()->Sheets().front();
  auto dump = [&] {
    Block b;
    sheet->ReadBlock(Rect{1, 1, kMaxRows, kColumns}, b);
    std::string s;
    for (int r = 1; r <= b.rows(); ++r)
      for (int c = 1; c <= b.cols(); ++c) s += TextForm(b(r, c)) + '\t';
    return s;
  };
  std::string before = dump();
  f.run();
  std::string after = dump();
  state.counters["step_MB"] = f.H().LastStepBytes() / 1048576.0;
  if (before == after) state.SkipWithError("the run changed nothing");
  f.H().Undo();
  if (dump() != before) state.SkipWithError("undo did not restore the sheet");
  // The undone step, kept for redo, holds what the undo replaced: the run's results.
  state.counters["undone_step_MB"] = f.H().MemoryBytes() / 1048576.0;
  f.H().Redo();
  if (dump() != after) state.SkipWithError("redo did not give the run's result");
  for (auto _ : state) {
    if (redo) {
      state.PauseTiming();
      f.H().Undo();
      state.ResumeTiming();
      if (!f.H().Redo()) state.SkipWithError("nothing to redo");
    } else {
      if (!f.H().Undo()) state.SkipWithError("nothing to undo");
      state.PauseTiming();
      f.H().Redo();
      state.ResumeTiming();
    }
  }
}

void BM_TaxRun(benchmark::State& s) { Run(s, true); }
void BM_TaxUndo(benchmark::State& s) { UndoRedo(s, true, false); }
void BM_TaxRedo(benchmark::State& s) { UndoRedo(s, true, true); }
void BM_SlipsRun(benchmark::State& s) { Run(s, false); }
void BM_SlipsUndo(benchmark::State& s) { UndoRedo(s, false, false); }
void BM_SlipsRedo(benchmark::State& s) { UndoRedo(s, false, true); }

// Single-cell edits, each a step of its own, far past what the history keeps: the oldest
// steps are dropped as new ones come, at a cost that must not grow with the steps kept.
void BM_ManySmallSteps(benchmark::State& state) {
  const int edits = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Application app;
    WorkbookPtr book = app.NewWorkbook();
    Worksheet& sheet = *book->Sheets().front();
    book->GetHistory()->SetBudget(size_t{16} << 20);
    state.ResumeTiming();
    for (int i = 0; i < edits; ++i)
      sheet.PutCell(1 + i % kTaxRows, 1 + i / kTaxRows, Value::Number(i), 0);
    state.PauseTiming();
    app.CloseWorkbook(book);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * edits);
}

BENCHMARK(BM_ManySmallSteps)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaxRun)->ArgName("history")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaxUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaxRedo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlipsRun)->ArgName("history")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlipsUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlipsRedo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
