// The formula module: parsing and printing formulas, and adjusting a 65,536-row sheet with
// three filled-down formula columns (=B2-C2, =ROUND(D2*0.03,2), =SUM(E$2:E2)) for an inserted
// column at A (target: under 100 ms with the cells' own work) and an inserted row at the top,
// which gives every running total a new absolute start.
//
// usage: formula_bench [benchmark options]
// Memory: the counter bytes_per_formula_cell of BM_ParseFilledDown is what the formula module
// holds per filled-down formula cell (the cell's 4-byte id and its share of the table; aim:
// under 40 bytes). The cell's cached value is the cell store's.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/formula/adjust.h"
#include "host/formula/formula.h"

namespace {

using namespace sp;
using namespace sp::formula;

// Rows 2..65535: the last row stays free, or no row could be inserted.
constexpr int kRows = kMaxRows - 2;
constexpr int kFirstRow = 2;

// The texts of the three formula columns, F..H, row by row.
struct Sheet {
  std::vector<std::string> texts;
  std::vector<CellPos> cells;
};

const Sheet& FilledDown() {
  static const Sheet sheet = [] {
    Sheet s;
    for (int row = kFirstRow; row < kFirstRow + kRows; ++row) {
      std::string r = std::to_string(row);
      s.texts.push_back("B" + r + "-C" + r);
      s.cells.push_back({row, 6});
      s.texts.push_back("ROUND(D" + r + "*0.03,2)");
      s.cells.push_back({row, 7});
      s.texts.push_back("SUM(E$2:E" + r + ")");
      s.cells.push_back({row, 8});
    }
    return s;
  }();
  return sheet;
}

// Formulas of a payroll workbook, each different.
const std::vector<std::string>& Distinct() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (int i = 0; i < 10000; ++i) {
      std::string n = std::to_string(i % 5000 + 1);
      switch (i % 5) {
        case 0:
          t.push_back("IF($B$" + n + ">5000,ROUND(($B$" + n + "-5000)*0.03,2),0)");
          break;
        case 1:
          t.push_back(
              "MAX((A" + n +
              "-5000)*{0.03,0.1,0.2,0.25,0.3,0.35,0.45}-{0,210,1410,2660,4410,7160,15160},0)");
          break;
        case 2:
          t.push_back("VLOOKUP($A" + n + ",'工资 表'!$A$2:$H$5000," + std::to_string(i % 7 + 2) +
                      ",FALSE)");
          break;
        case 3:
          t.push_back("SUMIFS(Sheet2!$E:$E,Sheet2!$B:$B,\"甲\",Sheet2!$C:$C,\">=" + n + "\")");
          break;
        default:
          t.push_back("TEXT(" + n + ".25,\"0.00\")&\"元\"");
      }
    }
    return t;
  }();
  return texts;
}

std::vector<FormulaId> ParseAll(FormulaTable& t, const Sheet& s) {
  std::vector<FormulaId> ids(s.texts.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = t.Parse(s.texts[i], s.cells[i]);
  return ids;
}

void BM_ParseFilledDown(benchmark::State& state) {
  const Sheet& s = FilledDown();
  double perCell = 0;
  for (auto _ : state) {
    FormulaTable t;
    std::vector<FormulaId> ids = ParseAll(t, s);
    benchmark::DoNotOptimize(ids.data());
    perCell = (t.MemoryBytes() + ids.size() * sizeof(FormulaId)) / double(ids.size());
  }
  state.SetItemsProcessed(state.iterations() * s.texts.size());
  state.counters["bytes_per_formula_cell"] = perCell;
}
BENCHMARK(BM_ParseFilledDown)->Unit(benchmark::kMillisecond);

void BM_ParseDistinct(benchmark::State& state) {
  const auto& texts = Distinct();
  size_t entries = 0;
  for (auto _ : state) {
    FormulaTable t;
    for (const std::string& text : texts) benchmark::DoNotOptimize(t.Parse(text, {5001, 9}));
    entries = t.size();
  }
  state.SetItemsProcessed(state.iterations() * texts.size());
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ParseDistinct)->Unit(benchmark::kMillisecond);

void BM_PrintFilledDown(benchmark::State& state) {
  const Sheet& s = FilledDown();
  FormulaTable t;
  std::vector<FormulaId> ids = ParseAll(t, s);
  std::string out;
  for (auto _ : state) {
    for (size_t i = 0; i < ids.size(); ++i) {
      out.clear();
      t.Print(ids[i], s.cells[i], out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * ids.size());
}
BENCHMARK(BM_PrintFilledDown)->Unit(benchmark::kMillisecond);

// Adjusting every formula cell of the sheet for one insertion, as the cell store will.
void Adjust(benchmark::State& state, Displacement d) {
  const Sheet& s = FilledDown();
  FormulaTable t;
  std::vector<FormulaId> ids = ParseAll(t, s);
  for (auto _ : state) {
    Adjuster adjust(t, LinesMoved{"Sheet1", d});
    for (size_t i = 0; i < ids.size(); ++i) {
      FormulaId after = adjust.Adjust(ids[i], s.cells[i], true);
      t.Release(ids[i]);
      ids[i] = after;
    }
    // Back to the sheet as it was, outside the timing.
    state.PauseTiming();
    Adjuster undo(t, LinesMoved{"Sheet1", d.Inverse()});
    for (size_t i = 0; i < ids.size(); ++i) {
      CellPos moved = s.cells[i];
      int& line = d.axis == Displacement::Axis::Rows ? moved.row : moved.col;
      line = *d.Line(line);
      FormulaId back = undo.Adjust(ids[i], moved, true);
      t.Release(ids[i]);
      ids[i] = back;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * ids.size());
  state.counters["entries"] = static_cast<double>(t.size());
}

void BM_InsertColumnAtA(benchmark::State& state) {
  Adjust(state, {Displacement::Axis::Columns, 1, 1});
}
BENCHMARK(BM_InsertColumnAtA)->Unit(benchmark::kMillisecond);

void BM_InsertRowAtTop(benchmark::State& state) { Adjust(state, {Displacement::Axis::Rows, 1, 1}); }
BENCHMARK(BM_InsertRowAtTop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
