/*
 * Backs the workbook interface that recalculation reads from and stores into with ordered maps, so
 * a test can build its sheets by hand. Values and formulas live in separate maps: giving a cell a
 * formula leaves its value alone until CalculateInOrder or StoreValue writes a result through Set.
 * Formula ids are counted references into the book's own table, given back when a formula is
 * replaced or the book is destroyed. The used rectangle of each sheet is cached: writes widen it
 * while it is known, emptying a cell drops it, and the next UsedRect computes it again.
 */
#pragma once
// A small in-memory workbook for the evaluator's tests, fuzzer and benchmark: sheets of cells
// with values and formulas, defined names, hidden rows and a fixed clock.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/formula/eval.h"
#include "host/formula/formula.h"
#include "host/formula/recalc.h"

namespace sp::formula::testing {

class MemoryBook : public RecalcSource {
 public:
  // The map keys sort by row, then column, and CalculateInOrder depends on that order.
  struct Sheet {
    std::string name;
    std::map<std::pair<int, int>, Value> values;  // (row, col)
    std::map<std::pair<int, int>, FormulaId> formulas;
    std::map<int, RowVisibility> rows;
  };

  explicit MemoryBook(std::vector<std::string> names = {"Sheet1"}) {
    for (auto& n : names) sheets.push_back(Sheet{n, {}, {}, {}});
  }
  // Gives back one reference per stored id; the table is a member, so it still exists while this
  // body runs.
  ~MemoryBook() override {
    for (auto& s : sheets)
      for (auto& [at, id] : s.formulas) table.Release(id);
    for (auto& [n, id] : names) table.Release(id);
    for (auto& a : arrays) table.Release(a.id);
  }

  void Set(int sheet, int row, int col, Value v) {
    if (v.IsEmpty() || !usedKnown_) {
      // Emptying a cell may shrink the rectangle, and the rectangle alone cannot tell by how much,
      // so the cache is dropped for a full rescan.
      usedKnown_ = false;
    } else {
      Grow(sheet, row, col);
    }
    auto& cells = sheets[sheet].values;
    // Empty values are erased rather than stored, because ComputeUsed counts every entry of the
    // map.
    if (v.IsEmpty())
      cells.erase({row, col});
    else
      cells[{row, col}] = std::move(v);
  }
  // Gives a cell a formula (without "="); false when it does not parse.
  bool SetFormula(int sheet, int row, int col, std::string_view text) {
    FormulaId id = table.Parse(text, CellPos{row, col});
    // A failed parse returns before anything changes, so the cell keeps its earlier formula.
    if (!id) return false;
    if (usedKnown_) Grow(sheet, row, col);
    auto& f = sheets[sheet].formulas;
    auto it = f.find({row, col});
    if (it != f.end()) table.Release(it->second);
    f[{row, col}] = id;
    return true;
  }
  // Gives a cell the formula `id` as it is (relative parts and all), holding a reference.
  void PutFormula(int sheet, int row, int col, FormulaId id) {
    // Retained before the old id is released, so putting the same id into its own cell never drops
    // its last reference.
    table.Retain(id);
    if (usedKnown_) Grow(sheet, row, col);
    auto& f = sheets[sheet].formulas;
    auto it = f.find({row, col});
    if (it != f.end()) table.Release(it->second);
    f[{row, col}] = id;
  }
  bool DefineName(const std::string& name, std::string_view text) {
    FormulaId id = table.Parse(text, CellPos{1, 1});
    if (!id) return false;
    auto it = names.find(name);
    if (it != names.end()) table.Release(it->second);
    names[name] = id;
    return true;
  }

  // Evaluates every formula of a sheet in row order, column by column within a row, storing
  // the values (enough for tests whose formulas read cells above or left of them).
  void CalculateInOrder(Evaluator& ev, int sheet = 0) {
    // Set changes only the values, so the loop over the formulas stays valid, and `stores` does
    // not count these writes.
    for (auto& [at, id] : sheets[sheet].formulas)
      Set(sheet, at.first, at.second, ev.Evaluate(id, sheet, CellPos{at.first, at.second}));
  }

  const FormulaTable& Table() const override { return table; }
  int SheetCount() const override { return static_cast<int>(sheets.size()); }
  int FindSheet(std::string_view name) const override {
    for (size_t i = 0; i < sheets.size(); ++i)
      if (TextEqualsIgnoreCase(sheets[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  Value CellValue(int sheet, int row, int col) const override {
    auto& cells = sheets[sheet].values;
    auto it = cells.find({row, col});
    return it == cells.end() ? Value() : it->second;
  }
  std::optional<Rect> UsedRect(int sheet) const override {
    if (!usedKnown_) {
      used_.clear();
      // One flag covers the whole book, so all sheets are computed together.
      for (size_t i = 0; i < sheets.size(); ++i) used_.push_back(ComputeUsed(static_cast<int>(i)));
      usedKnown_ = true;
    }
    return used_[sheet];
  }
  std::optional<Rect> ComputeUsed(int sheet) const {
    const Sheet& s = sheets[sheet];
    if (s.values.empty() && s.formulas.empty()) return std::nullopt;
    // Starts inside out so that the first cell sets all four edges: cells (2,3) and (5,1) give
    // rows 2 to 5 and columns 1 to 3.
    Rect r{kMaxRows, kMaxCols, 1, 1};
    auto grow = [&](int row, int col) {
      r.r1 = std::min(r.r1, row), r.c1 = std::min(r.c1, col);
      r.r2 = std::max(r.r2, row), r.c2 = std::max(r.c2, col);
    };
    for (auto& [at, v] : s.values) grow(at.first, at.second);
    for (auto& [at, v] : s.formulas) grow(at.first, at.second);
    return r;
  }
  FormulaId CellFormula(int sheet, int row, int col) const override {
    auto& f = sheets[sheet].formulas;
    auto it = f.find({row, col});
    return it == f.end() ? 0 : it->second;
  }
  FormulaId NameFormula(std::string_view name, int) const override {
    // Scans instead of using find, since the map's own order is case-sensitive.
    for (auto& [n, id] : names)
      if (TextEqualsIgnoreCase(n, name)) return id;
    return 0;
  }
  RowVisibility RowState(int sheet, int row) const override {
    auto& rows = sheets[sheet].rows;
    auto it = rows.find(row);
    return it == rows.end() ? RowVisibility::Shown : it->second;
  }
  double Now() const override { return now; }
  void ForEachFormula(const std::function<void(int, int, int, FormulaId)>& f) const override {
    for (size_t i = 0; i < sheets.size(); ++i)
      for (auto& [at, id] : sheets[i].formulas) f(static_cast<int>(i), at.first, at.second, id);
  }
  void ForEachArrayFormula(
      const std::function<void(int, const Rect&, FormulaId)>& f) const override {
    for (auto& [sheet, block, id] : arrays) f(sheet, block, id);
  }
  void StoreValue(int sheet, int row, int col, const Value& v) override {
    ++stores;
    Set(sheet, row, col, v);
  }
  // The value of a cell as the tables of the tests write it.
  std::string Shown(int sheet, int row, int col) const {
    Value v = CellValue(sheet, row, col);
    // Quotes tell the text "5" from the number 5, and an empty text from an empty cell.
    if (v.IsText()) return "\"" + v.text() + "\"";
    if (v.IsEmpty()) return "(empty)";
    return TextForm(v);
  }

  FormulaTable table;
  std::vector<Sheet> sheets;
  std::map<std::string, FormulaId> names;
  double now = 45306.5;  // 2024-01-15 12:00
  struct ArrayFormula {
    int sheet;
    Rect block;
    FormulaId id;
  };
  // Entries are added directly, and each must bring a reference of its own, which the destructor
  // releases.
  std::vector<ArrayFormula> arrays;
  size_t stores = 0;

 private:
  // Called only while the cache is known; a sheet with no rectangle yet starts with this one cell.
  void Grow(int sheet, int row, int col) {
    auto& u = used_[sheet];
    if (!u) {
      u = Rect{row, col, row, col};
      return;
    }
    u->r1 = std::min(u->r1, row), u->c1 = std::min(u->c1, col);
    u->r2 = std::max(u->r2, row), u->c2 = std::max(u->c2, col);
  }

  mutable std::vector<std::optional<Rect>> used_;
  mutable bool usedKnown_ = false;
};

}  // namespace sp::formula::testing
