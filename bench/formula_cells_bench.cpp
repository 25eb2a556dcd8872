// Formula cells in the workbook: opening and saving a 65,536-row sheet whose columns F..H hold
// the filled-down formulas =B2-C2, =ROUND(D2*0.03,2) and =SUM(E$2:E2) with their results,
// against the same sheet holding the results as plain values (target: at most 1.5 times the
// plain time); inserting a column at A and a row at the top of that sheet (target: under
// 100 ms); the memory a formula cell costs beside a plain value; and undoing an insertion of a
// column at A and a write over the formula columns on that sheet, with the memory each step
// holds.
//
// usage: formula_cells_bench [benchmark options]
// Arg 0 is the sheet of plain values, Arg 1 the sheet of formulas. The counter
// extra_bytes_per_formula_cell of BM_FormulaCellMemory is what a formula cell holds beyond the
// 16-byte value slot of a plain cell (its formula id and its share of the formula table).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host/history.h"
#include "host/workbook.h"
#include "io/workbook_io.h"

namespace {

using namespace sp;

namespace fs = std::filesystem;

// Rows 2..65535: the last row stays free, so that a row can be inserted at the top.
constexpr int kLastRow = kMaxRows - 1;

// A payroll of kLastRow rows: names in A, amounts in B..E, and F..H as formulas (or their
// results as values).
void Fill(Workbook& book, bool formulas) {
  // Filling the sheet is no step of the user's: it is kept out of the history.
  book.EndHistory();
  struct Restart {
    Workbook& book;
    ~Restart() { book.StartHistory(); }
  } restart{book};
  Worksheet& s = *book.Sheets().front();
  const int rows = kLastRow;
  Block b(rows, 8);
  const char* heads[] = {"姓名", "应发", "扣款", "基数", "实发", "差额", "税", "累计"};
  for (int c = 1; c <= 8; ++c) b(1, c) = Value::Text(heads[c - 1]);
  double total = 0;
  for (int r = 2; r <= rows; ++r) {
    double pay = 5000 + (r * 37) % 3000, cut = (r * 11) % 500, base = 4000 + r % 1000;
    double net = (r * 13) % 7000;
    total += net;
    b(r, 1) = Value::Text("员工" + std::to_string(r));
    b(r, 2) = Value::Number(pay);
    b(r, 3) = Value::Number(cut);
    b(r, 4) = Value::Number(base);
    b(r, 5) = Value::Number(net);
    b(r, 6) = Value::Number(pay - cut);
    b(r, 7) = Value::Number(Round(base * 0.03, 2));
    b(r, 8) = Value::Number(total);
  }
  s.RangeOf(1, 1, rows, 8).SetValues(b, WriteMode::AsIs);
  if (!formulas) return;
  formula::FormulaTable& t = book.Formulas();
  for (int r = 2; r <= rows; ++r) {
    std::string n = std::to_string(r);
    s.AttachFormula(r, 6, t.Parse("B" + n + "-C" + n, {r, 6}));
    s.AttachFormula(r, 7, t.Parse("ROUND(D" + n + "*0.03,2)", {r, 7}));
    s.AttachFormula(r, 8, t.Parse("SUM(E$2:E" + n + ")", {r, 8}));
  }
}

fs::path& WorkDir() {
  static fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "suanpan-formula-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) abort();
    return fs::path(tmpl);
  }();
  return dir;
}

const std::string& FileOf(bool formulas) {
  static std::string paths[2];
  std::string& p = paths[formulas];
  if (p.empty()) {
    p = (WorkDir() / (formulas ? "formulas.xlsx" : "values.xlsx")).string();
    Application app;
    auto book = app.NewWorkbook();
    Fill(*book, formulas);
    io::SaveWorkbook(*book, p);
  }
  return p;
}

void BM_OpenXlsx(benchmark::State& state) {
  const std::string& path = FileOf(state.range(0) != 0);
  for (auto _ : state) {
    Application app;
    auto book = io::OpenWorkbook(app, path);
    benchmark::DoNotOptimize(book.get());
  }
}
BENCHMARK(BM_OpenXlsx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveXlsx(benchmark::State& state) {
  Application app;
  auto book = app.NewWorkbook();
  Fill(*book, state.range(0) != 0);
  std::string path = (WorkDir() / "saved.xlsx").string();
  for (auto _ : state) io::SaveWorkbook(*book, path);
}
BENCHMARK(BM_SaveXlsx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Arg 1: a column at A; Arg 2: a row at the top.
void BM_InsertOnFormulaSheet(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Application app;
    auto book = app.NewWorkbook();
    Fill(*book, true);
    Worksheet& s = *book->Sheets().front();
    state.ResumeTiming();
    if (state.range(0) == 1)
      s.InsertColumns(1, 1);
    else
      s.InsertRows(1, 1);
    state.PauseTiming();
    book.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertOnFormulaSheet)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

// Undo of one step on the sheet of formulas. Arg 1: a column inserted at A (every formula
// moves); Arg 2: values written over the three formula columns.
void BM_UndoOnFormulaSheet(benchmark::State& state) {
  size_t stepBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Application app;
    auto book = app.NewWorkbook();
    Fill(*book, true);
    Worksheet& s = *book->Sheets().front();
    {
      Application::Action action(app);
      if (state.range(0) == 1) {
        s.InsertColumns(1, 1);
      } else {
        Block b(kLastRow - 1, 3);
        for (int r = 1; r <= kLastRow - 1; ++r)
          for (int c = 1; c <= 3; ++c) b(r, c) = Value::Number(r + c);
        s.RangeOf(2, 6, kLastRow, 8).SetValues(b, WriteMode::AsIs);
      }
    }
    stepBytes = book->GetHistory()->LastStepBytes();
    state.ResumeTiming();
    if (!book->GetHistory()->Undo()) state.SkipWithError("nothing to undo");
    state.PauseTiming();
    if (s.FormulaText(kLastRow, 8) != "=SUM(E$2:E" + std::to_string(kLastRow) + ")")
      state.SkipWithError("the formulas did not come back");
    book.reset();
    state.ResumeTiming();
  }
  state.counters["step_bytes"] = static_cast<double>(stepBytes);
}
BENCHMARK(BM_UndoOnFormulaSheet)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FormulaCellMemory(benchmark::State& state) {
  size_t plain = 0, withFormulas = 0, cells = 0;
  for (auto _ : state) {
    Application app;
    auto values = app.NewWorkbook();
    Fill(*values, false);
    auto formulas = app.NewWorkbook();
    Fill(*formulas, true);
    plain = values->Sheets().front()->CellMemoryBytes();
    withFormulas =
        formulas->Sheets().front()->CellMemoryBytes() + formulas->Formulas().MemoryBytes();
    cells = formulas->Sheets().front()->FormulaCount();
  }
  state.counters["formula_cells"] = static_cast<double>(cells);
  state.counters["extra_bytes_per_formula_cell"] =
      static_cast<double>(withFormulas - plain) / static_cast<double>(cells);
  state.counters["bytes_per_formula_cell_with_value"] =
      16.0 + static_cast<double>(withFormulas - plain) / static_cast<double>(cells);
}
BENCHMARK(BM_FormulaCellMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(WorkDir());
  return 0;
}
