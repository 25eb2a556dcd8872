// Salary slip generation on payroll tables of 30 columns: 1,000 to 20,000 employees.
// Target: 10,000 employees with 2 heading rows in under 0.5 s, time linear in the employees.
// 20,000 employees fit the sheet only with one heading row (59,999 rows after generation), so
// the growth series runs with h = 1 and the target case with h = 2.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "host/history.h"
#include "host/window_system.h"
#include "host/workbook.h"
#include "tools/payroll/frm_dh.h"
#include "tools/payroll/frm_gzt.h"
#include "tools/registry.h"

namespace {

constexpr int kColumns = 30;

// A payroll table: a merged, filled title row (and a row of field names when h = 2), then one
// row per employee with a name, a department and 28 amounts.
void FillPayroll(sp::Worksheet& sh, int h, int employees) {
  sp::Block b(h + employees, kColumns);
  b(1, 1) = sp::Value::Text("2026年12月工资表");
  if (h == 2)
    for (int c = 1; c <= kColumns; ++c) b(2, c) = sp::Value::Text("项目" + std::to_string(c));
  for (int e = 1; e <= employees; ++e) {
    int r = h + e;
    b(r, 1) = sp::Value::Text("员工" + std::to_string(e));
    b(r, 2) = sp::Value::Text("部门" + std::to_string(e % 17));
    for (int c = 3; c <= kColumns; ++c) b(r, c) = sp::Value::Number(e * 0.5 + c);
  }
  sh.RangeOf(1, 1, h + employees, kColumns).SetValues(b, sp::WriteMode::AsIs);
  sh.RangeOf(1, 1, 1, kColumns).Merge();
  sh.RangeOf(1, 1, h, kColumns).SetInteriorColorIndex(8);
  sh.SetRowHeight(1, 28);
}

void BM_GenerateSlips(benchmark::State& state) {
  const int h = static_cast<int>(state.range(0));
  const int employees = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<sp::Application>();
    app->NewWorkbook();
    auto sh = app->ActiveWorksheet();
    FillPayroll(*sh, h, employees);
    state.ResumeTiming();
    sp::tools::GenerateSalarySlips(*sh, h);
    state.PauseTiming();
    if (sh->LastRowInColumn(1) != employees * (h + 2) - 1) state.SkipWithError("wrong layout");
    sh.reset();
    app.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(employees);
  state.counters["employees/s"] =
      benchmark::Counter(employees, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GenerateSlips)
    ->ArgNames({"h", "employees"})
    ->Args({1, 1000})
    ->Args({1, 10000})
    ->Args({1, 20000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
void BM_GenerateSlipsTwoHeadingRows(benchmark::State& state) { BM_GenerateSlips(state); }
BENCHMARK(BM_GenerateSlipsTwoHeadingRows)
    ->ArgNames({"h", "employees"})
    ->Args({2, 1000})
    ->Args({2, 10000})
    ->Args({2, 16000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Slips on a payroll whose employee rows hold two formulas each (a net amount and a running
// total) with a total below: one rearrangement of the rows. With a count in the heading row
// (Arg 1) every copy of the heading takes its formula as the insertions before it have left it,
// so the slips are made by one insertion per employee, which grows with the square of the
// employees. With undo 1 the time is that of undoing the run (every formula comes back as it
// was).
void BM_GenerateSlipsWithFormulas(benchmark::State& state) {
  const bool headingFormula = state.range(0) != 0;
  const int employees = static_cast<int>(state.range(1));
  const bool undo = state.range(2) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<sp::Application>();
    auto book = app->NewWorkbook();
    auto sh = app->ActiveWorksheet();
    book->EndHistory();  // the payroll is there before the user's run
    FillPayroll(*sh, 1, employees);
    sp::formula::FormulaTable& t = book->Formulas();
    for (int r = 2; r <= employees + 1; ++r) {
      std::string n = std::to_string(r);
      sh->AttachFormula(r, 4, t.Parse("C" + n + "-E" + n, {r, 4}));
      sh->AttachFormula(r, 5, t.Parse("SUM(D$2:D" + n + ")", {r, 5}));
    }
    std::string last = std::to_string(employees + 1);
    sh->AttachFormula(employees + 3, 4, t.Parse("SUM(D2:D" + last + ")", {employees + 3, 4}));
    if (headingFormula) sh->AttachFormula(1, 2, t.Parse("COUNTA(A2:A" + last + ")", {1, 2}));
    book->StartHistory();
    if (!undo) state.ResumeTiming();
    {
      sp::Application::Action run(*app);  // one step, as a run from the tool's window
      sp::tools::GenerateSalarySlips(*sh, 1);
    }
    if (undo) {
      state.ResumeTiming();
      if (!book->GetHistory()->Undo()) state.SkipWithError("nothing to undo");
      state.PauseTiming();
      if (sh->FormulaText(employees + 1, 5) != "=SUM(D$2:D" + std::to_string(employees + 1) + ")")
        state.SkipWithError("the formulas did not come back");
      sh.reset();
      book.reset();
      app.reset();
      state.ResumeTiming();
      continue;
    }
    state.PauseTiming();
    if (sh->LastRowInColumn(1) != employees * 3 - 1) state.SkipWithError("wrong layout");
    sh.reset();
    book.reset();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GenerateSlipsWithFormulas)
    ->ArgNames({"heading_formula", "employees", "undo"})
    ->Args({0, 10000, 0})
    ->Args({1, 1000, 0})
    ->Args({1, 3000, 0})
    ->Args({0, 10000, 1})
    ->Args({1, 1000, 1})
    ->Args({1, 3000, 1})
    ->Unit(benchmark::kMillisecond);

// The whole OK button: the filter check, the generation and the completion message.
void BM_SlipWindowOK(benchmark::State& state) {
  const int employees = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    sp::HeadlessWindowSystem ws;
    auto app = std::make_unique<sp::Application>();
    app->SetWindows(&ws);
    app->NewWorkbook();
    FillPayroll(*app->ActiveWorksheet(), 2, employees);
    auto window = sp::tools::NewSalarySlipWindow(*app);
    window->Handle();
    window->Get<sp::SpinButton>("SpinButton1").SetValue(2);
    state.ResumeTiming();
    window->Get<sp::CommandButton>("OKButton").Click();
    state.PauseTiming();
    if (ws.Messages().size() != 1 || ws.Messages()[0].style != sp::vbInformation)
      state.SkipWithError("generation did not complete");
    window->Unload();
    window.reset();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SlipWindowOK)->Arg(10000)->Unit(benchmark::kMillisecond);

// The three selection buttons on 10,000 generated slips.
void BM_SlipSelectionButtons(benchmark::State& state) {
  sp::Application app;
  sp::HeadlessWindowSystem ws;
  app.SetWindows(&ws);
  app.NewWorkbook();
  auto sh = app.ActiveWorksheet();
  FillPayroll(*sh, 2, 10000);
  sp::tools::GenerateSalarySlips(*sh, 2);
  auto window = sp::tools::NewSalarySlipWindow(app);
  window->Handle();
  window->Get<sp::SpinButton>("SpinButton1").SetValue(2);
  for (auto _ : state) {
    for (const char* b : {"Command1", "Command2", "Command3"})
      window->Get<sp::CommandButton>(b).Click();
  }
}
BENCHMARK(BM_SlipSelectionButtons)->Unit(benchmark::kMillisecond);

// The cash breakdown of one column of 65,536 amounts, totals only.
void BM_CashBreakdown(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  sp::Block amounts(n, 1);
  for (int i = 1; i <= n; ++i) amounts(i, 1) = sp::Value::Number(i * 3.75);
  const std::vector<std::string> all{"100", "50", "20", "10", "5", "2", "1"};
  for (auto _ : state) {
    auto b = sp::tools::BreakDownAmounts(amounts, all);
    benchmark::DoNotOptimize(sp::tools::CashTotalsText(b));
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_CashBreakdown)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
