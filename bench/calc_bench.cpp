// Formula calculation on a 65,536-row payroll sheet: A employee number, B gross pay,
// C deductions, D =B2-C2, E =ROUND(D2*0.03,2), F =SUM(E$2:E2) (a running total),
// G =VLOOKUP(A2,$I$2:$J$1001,2,FALSE) into a 1,000-row table in I:J.
//
// Targets: a full calculation under 0.3 s (BM_FullCalculation; the index is built beforehand,
// BM_IndexBuild times it alone); changing one input and recalculating under 20 ms
// (BM_ChangeLastRow), except where the change feeds every running total, under 100 ms
// (BM_ChangeFirstRow). BM_ChangeTable changes one cell of the lookup table, which every
// VLOOKUP reads.
//
// The sheet lives in a column store made here, so that these figures are the evaluator's and
// the index's alone.
//
// usage: calc_bench [benchmark options]

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/formula/eval.h"
#include "host/formula/recalc.h"

namespace {

using namespace sp;
using namespace sp::formula;

constexpr int kLast = kMaxRows;  // rows 2..65536
constexpr int kTableFirst = 2, kTableLast = 1001;

class Grid : public RecalcSource {
 public:
  Grid() : values_(kMaxCols + 1), formulas_(kMaxCols + 1) {
    for (int c = 1; c <= 10; ++c) {
      values_[c].resize(kMaxRows + 1);
      formulas_[c].assign(kMaxRows + 1, 0);
    }
    for (int r = 2; r <= kLast; ++r) {
      values_[1][r] = Value::Number(1 + (r * 7919) % 1000);
      values_[2][r] = Value::Number(3000 + (r * 37) % 20000 + 0.25);
      values_[3][r] = Value::Number((r * 13) % 900);
    }
    for (int r = kTableFirst; r <= kTableLast; ++r) {
      values_[9][r] = Value::Number(r - 1);
      values_[10][r] = Value::Text("部门" + std::to_string(r % 17));
    }
    const char* texts[] = {"B2-C2", "ROUND(D2*0.03,2)", "SUM(E$2:E2)",
                           "VLOOKUP(A2,$I$2:$J$1001,2,FALSE)"};
    FormulaId ids[4];
    for (int k = 0; k < 4; ++k) ids[k] = table_.Parse(texts[k], CellPos{2, 4 + k});
    // Filled down: every row shares the entry parsed at row 2.
    for (int r = 2; r <= kLast; ++r)
      for (int k = 0; k < 4; ++k) {
        table_.Retain(ids[k]);
        formulas_[4 + k][r] = ids[k];
      }
    for (FormulaId id : ids) table_.Release(id);
  }
  ~Grid() override {
    for (auto& col : formulas_)
      for (FormulaId id : col)
        if (id) table_.Release(id);
  }

  void Set(int row, int col, Value v) { values_[col][row] = std::move(v); }

  const FormulaTable& Table() const override { return table_; }
  int SheetCount() const override { return 1; }
  int FindSheet(std::string_view name) const override {
    return TextEqualsIgnoreCase(name, "Sheet1") ? 0 : -1;
  }
  Value CellValue(int, int row, int col) const override {
    const auto& c = values_[col];
    return c.empty() ? Value() : c[row];
  }
  std::optional<Rect> UsedRect(int) const override { return Rect{2, 1, kLast, 10}; }
  FormulaId CellFormula(int, int row, int col) const override {
    const auto& c = formulas_[col];
    return c.empty() ? 0 : c[row];
  }
  FormulaId NameFormula(std::string_view, int) const override { return 0; }
  void ForEachFormula(const std::function<void(int, int, int, FormulaId)>& f) const override {
    for (int c = 1; c <= kMaxCols; ++c)
      for (size_t r = 0; r < formulas_[c].size(); ++r)
        if (formulas_[c][r]) f(0, static_cast<int>(r), c, formulas_[c][r]);
  }
  void StoreValue(int, int row, int col, const Value& v) override { values_[col][row] = v; }

 private:
  FormulaTable table_;
  std::vector<std::vector<Value>> values_;
  std::vector<std::vector<FormulaId>> formulas_;
};

void BM_IndexBuild(benchmark::State& state) {
  Grid grid;
  for (auto _ : state) {
    Recalculator calc(grid);
    calc.FormulasChanged();
    auto r = calc.DirectDependents(SheetCell{0, 2, 5});  // builds the index
    benchmark::DoNotOptimize(r);
    state.counters["index_MB"] = static_cast<double>(calc.IndexBytes()) / 1e6;
  }
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);

void BM_FullCalculation(benchmark::State& state) {
  Grid grid;
  Recalculator calc(grid);
  calc.RecalculateAll();
  size_t n = 0;
  for (auto _ : state) n = calc.RecalculateAll().calculated;
  state.counters["formulas"] = static_cast<double>(n);
  Value total = grid.CellValue(0, kLast, 6);
  if (!total.IsNumber()) state.SkipWithError("running total failed");
  state.counters["last_total"] = total.number();
}
BENCHMARK(BM_FullCalculation)->Unit(benchmark::kMillisecond);

// Changes one cell (alternating two values) and recalculates.
void Change(benchmark::State& state, int row, int col) {
  Grid grid;
  Recalculator calc(grid);
  calc.RecalculateAll();
  size_t n = 0;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    grid.Set(row, col, Value::Number(flip ? 123456 : 654321));
    calc.CellsChanged(0, Rect{row, col, row, col});
    n = calc.Recalculate().calculated;
  }
  state.counters["formulas"] = static_cast<double>(n);
}

void BM_ChangeLastRow(benchmark::State& state) { Change(state, kLast, 2); }
BENCHMARK(BM_ChangeLastRow)->Unit(benchmark::kMillisecond);

void BM_ChangeFirstRow(benchmark::State& state) { Change(state, 2, 2); }
BENCHMARK(BM_ChangeFirstRow)->Unit(benchmark::kMillisecond);

void BM_ChangeTable(benchmark::State& state) { Change(state, 500, 10); }
BENCHMARK(BM_ChangeTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
