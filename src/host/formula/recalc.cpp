// Recalculation: the dependency index and the calculation of dirty formula cells.

#include "host/formula/recalc.h"

#include <algorithm>

#include "host/formula/eval_internal.h"

namespace sp::formula {

namespace {

// Thrown by a read of a formula cell that must be calculated first.
struct NeedsFirst {
  std::int32_t entry;
};

enum State : std::uint8_t { kClean, kDirty, kBusy, kDone };

std::uint64_t CellKey(int sheet, int row, int col) {
  return (static_cast<std::uint64_t>(sheet) << 32) | (static_cast<std::uint64_t>(row) << 9) |
         static_cast<std::uint64_t>(col);
}

// A node of a column's segment tree: node 1 covers every row, node n's children are 2n and
// 2n + 1.
std::uint64_t NodeKey(int sheet, int col, std::uint32_t node) {
  return (static_cast<std::uint64_t>(sheet) << 36) | (static_cast<std::uint64_t>(col) << 20) | node;
}

struct KeyHash {
  size_t operator()(std::uint64_t k) const {
    k ^= k >> 31;
    k *= 0x7fb5d329728ea185ull;
    k ^= k >> 27;
    return static_cast<size_t>(k);
  }
};

}  // namespace

class Recalculator::Impl : public EvalSource {
 public:
  Impl(RecalcSource& source, EvalLimits limits) : src(source), ev(*this, limits) {}

  // ---- what the evaluator reads: the workbook, except formula cells still to calculate

  const FormulaTable& Table() const override { return src.Table(); }
  int SheetCount() const override { return src.SheetCount(); }
  int FindSheet(std::string_view name) const override { return src.FindSheet(name); }
  Value CellValue(int sheet, int row, int col) const override {
    if (calculating && static_cast<size_t>(sheet) < colHasFormula.size() &&
        colHasFormula[sheet][col]) {
      auto it = at.find(CellKey(sheet, row, col));
      if (it != at.end()) {
        std::uint8_t s = state[it->second];
        if (s == kDirty || s == kBusy) throw NeedsFirst{it->second};
      }
    }
    return src.CellValue(sheet, row, col);
  }
  std::optional<Rect> UsedRect(int sheet) const override { return src.UsedRect(sheet); }
  FormulaId CellFormula(int sheet, int row, int col) const override {
    return src.CellFormula(sheet, row, col);
  }
  FormulaId NameFormula(std::string_view name, int sheet) const override {
    return src.NameFormula(name, sheet);
  }
  RowVisibility RowState(int sheet, int row) const override { return src.RowState(sheet, row); }
  double Now() const override { return src.Now(); }

  // ---- the index

  struct Entry {
    int sheet = 0, row = 1, col = 1;
    FormulaId id = 0;
    bool array = false;
    Rect block;
  };
  struct Node {
    std::vector<std::int32_t> deps;
    std::uint32_t epoch = 0;
  };

  void Build() {
    entries.clear();
    at.clear();
    nodes.clear();
    cellDeps.clear();
    cellRows.clear();
    nameDeps.clear();
    volatiles.clear();
    int sheets = src.SheetCount();
    colHasFormula.assign(static_cast<size_t>(sheets), std::vector<char>(kMaxCols + 1, 0));
    colHasDeps.assign(static_cast<size_t>(sheets), std::vector<char>(kMaxCols + 1, 0));
    src.ForEachFormula([&](int sheet, int row, int col, FormulaId id) {
      entries.push_back(Entry{sheet, row, col, id, false, Rect{row, col, row, col}});
    });
    src.ForEachArrayFormula([&](int sheet, const Rect& block, FormulaId id) {
      entries.push_back(Entry{sheet, block.r1, block.c1, id, true, block});
    });
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.sheet != b.sheet) return a.sheet < b.sheet;
      if (a.row != b.row) return a.row < b.row;
      return a.col < b.col;
    });
    state.assign(entries.size(), kClean);
    at.reserve(entries.size() * 2);
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (e.sheet < 0 || e.sheet >= sheets) continue;
      auto idx = static_cast<std::int32_t>(i);
      for (int r = e.block.r1; r <= e.block.r2; ++r)
        for (int c = e.block.c1; c <= e.block.c2; ++c) {
          at[CellKey(e.sheet, r, c)] = idx;
          colHasFormula[e.sheet][c] = 1;
        }
      const Formula& f = src.Table().Get(e.id);
      if (f.Has(kIsVolatile)) volatiles.push_back(idx);
      Register(f, e.sheet, CellPos{e.row, e.col}, idx, 0);
    }
    built = true;
  }

  void Register(const Formula& f, int sheet, CellPos pos, std::int32_t dep, int depth) {
    for (const Ref& ref : f.refs) {
      if (ref.kind == RefKind::Name) {
        std::string_view name = src.Table().Name(ref.name);
        nameDeps[detail::FoldCase(name)].push_back(dep);
        if (depth < 8) {
          if (FormulaId nf = src.NameFormula(name, sheet))
            Register(src.Table().Get(nf), sheet, pos, dep, depth + 1);
        }
        continue;
      }
      auto rect = Resolve(ref, pos);
      if (!rect) continue;
      int s1 = sheet, s2 = sheet;
      if (ref.sheetForm == SheetForm::Single || ref.sheetForm == SheetForm::Span) {
        s1 = src.FindSheet(src.Table().Name(ref.sheet1));
        s2 = ref.sheetForm == SheetForm::Span ? src.FindSheet(src.Table().Name(ref.sheet2)) : s1;
        if (s1 < 0 || s2 < 0) continue;
        if (s1 > s2) std::swap(s1, s2);
      }
      for (int s = s1; s <= s2; ++s)
        for (int c = rect->c1; c <= rect->c2; ++c) {
          colHasDeps[s][c] = 1;
          if (rect->r1 == rect->r2) {
            cellDeps[CellKey(s, rect->r1, c)].push_back(dep);
            auto [span, added] = cellRows.try_emplace(NodeKey(s, c, 0), rect->r1, rect->r1);
            span->second.first = std::min(span->second.first, rect->r1);
            span->second.second = std::max(span->second.second, rect->r1);
          } else
            Add(NodeKey(s, c, 0), 1, 1, kMaxRows, rect->r1, rect->r2, dep);
        }
    }
  }

  void Add(std::uint64_t base, std::uint32_t node, int lo, int hi, int r1, int r2,
           std::int32_t dep) {
    Node& n = nodes[base | node];
    if (r1 <= lo && hi <= r2) {
      n.deps.push_back(dep);
      return;
    }
    int mid = lo + (hi - lo) / 2;
    if (r1 <= mid) Add(base, node * 2, lo, mid, r1, r2, dep);
    if (r2 > mid) Add(base, node * 2 + 1, mid + 1, hi, r1, r2, dep);
  }

  // Calls f(dep) for the formulas that read any cell of `r` on `sheet`, skipping the tree
  // nodes already visited in this round.
  template <class F>
  void Readers(int sheet, const Rect& r, F&& f) {
    if (sheet < 0 || static_cast<size_t>(sheet) >= colHasDeps.size()) return;
    for (int c = r.c1; c <= r.c2; ++c) {
      if (!colHasDeps[sheet][c]) continue;
      // References to single cells, looked up over the rows where the column has any.
      auto span = cellRows.find(NodeKey(sheet, c, 0));
      if (span != cellRows.end()) {
        int lo = std::max(r.r1, span->second.first), hi = std::min(r.r2, span->second.second);
        for (int row = lo; row <= hi; ++row) {
          auto it = cellDeps.find(CellKey(sheet, row, c));
          if (it != cellDeps.end())
            for (std::int32_t d : it->second) f(d);
        }
      }
      Visit(NodeKey(sheet, c, 0), 1, 1, kMaxRows, r.r1, r.r2, f);
    }
  }

  template <class F>
  void Visit(std::uint64_t base, std::uint32_t node, int lo, int hi, int r1, int r2, F& f) {
    auto it = nodes.find(base | node);
    if (it == nodes.end()) return;
    Node& n = it->second;
    if (n.epoch != epoch) {
      n.epoch = epoch;
      for (std::int32_t d : n.deps) f(d);
    }
    if (lo == hi) return;
    int mid = lo + (hi - lo) / 2;
    if (r1 <= mid) Visit(base, node * 2, lo, mid, r1, r2, f);
    if (r2 > mid) Visit(base, node * 2 + 1, mid + 1, hi, r1, r2, f);
  }

  // ---- marking

  void MarkFrom(std::vector<std::int32_t>& queue) {
    // Each formula marked dirty passes the change on to what reads it, once.
    while (!queue.empty()) {
      std::int32_t i = queue.back();
      queue.pop_back();
      const Entry& e = entries[i];
      Readers(e.sheet, e.block, [&](std::int32_t d) { Mark(d, queue); });
    }
  }

  void Mark(std::int32_t i, std::vector<std::int32_t>& queue) {
    if (state[i] != kClean) return;
    state[i] = kDirty;
    queue.push_back(i);
  }

  void TakePending(std::vector<std::int32_t>& queue) {
    for (auto& [sheet, r] : changedCells) {
      // The formulas of the changed cells themselves.
      if (sheet >= 0 && static_cast<size_t>(sheet) < colHasFormula.size()) {
        auto used = src.UsedRect(sheet);
        if (used && used->Intersects(r)) {
          Rect x{std::max(r.r1, used->r1), std::max(r.c1, used->c1), std::min(r.r2, used->r2),
                 std::min(r.c2, used->c2)};
          for (int c = x.c1; c <= x.c2; ++c) {
            if (!colHasFormula[sheet][c]) continue;
            for (int row = x.r1; row <= x.r2; ++row) {
              auto it = at.find(CellKey(sheet, row, c));
              if (it != at.end()) Mark(it->second, queue);
            }
          }
        }
      }
      Readers(sheet, r, [&](std::int32_t d) { Mark(d, queue); });
    }
    for (const std::string& name : changedNames) {
      auto it = nameDeps.find(name);
      if (it != nameDeps.end())
        for (std::int32_t d : it->second) Mark(d, queue);
    }
    changedCells.clear();
    changedNames.clear();
  }

  // ---- calculating

  void Store(const Entry& e, const Value& v) { src.StoreValue(e.sheet, e.row, e.col, v); }

  Result Calculate() {
    Result result;
    ev.BeginPass();
    calculating = true;
    std::vector<std::int32_t> stack;
    try {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (state[i] != kDirty) continue;
        stack.push_back(static_cast<std::int32_t>(i));
        state[i] = kBusy;
        while (!stack.empty()) {
          std::int32_t z = stack.back();
          const Entry& e = entries[z];
          try {
            if (e.array) {
              Block b = ev.EvaluateArray(e.id, e.sheet, e.block);
              for (int r = 1; r <= b.rows(); ++r)
                for (int c = 1; c <= b.cols(); ++c)
                  src.StoreValue(e.sheet, e.block.r1 + r - 1, e.block.c1 + c - 1, b(r, c));
            } else {
              Store(e, ev.Evaluate(e.id, e.sheet, CellPos{e.row, e.col}));
            }
            state[z] = kDone;
            stack.pop_back();
            ++result.calculated;
          } catch (const NeedsFirst& need) {
            if (state[need.entry] == kBusy) {
              // The formulas from the one read up to this one wait on each other.
              size_t pos = stack.size();
              while (pos > 0 && stack[pos - 1] != need.entry) --pos;
              if (pos > 0) --pos;
              for (size_t k = pos; k < stack.size(); ++k) {
                const Entry& c = entries[stack[k]];
                for (int r = c.block.r1; r <= c.block.r2; ++r)
                  for (int col = c.block.c1; col <= c.block.c2; ++col) {
                    src.StoreValue(c.sheet, r, col, Value::Number(0));
                    result.circular.push_back(SheetCell{c.sheet, r, col});
                  }
                state[stack[k]] = kDone;
              }
              stack.resize(pos);
            } else {
              state[need.entry] = kBusy;
              stack.push_back(need.entry);
            }
          }
        }
      }
    } catch (...) {
      calculating = false;
      ev.EndPass();
      std::fill(state.begin(), state.end(), kClean);
      throw;
    }
    calculating = false;
    ev.EndPass();
    std::fill(state.begin(), state.end(), kClean);
    std::sort(result.circular.begin(), result.circular.end(),
              [](const SheetCell& a, const SheetCell& b) {
                if (a.sheet != b.sheet) return a.sheet < b.sheet;
                if (a.row != b.row) return a.row < b.row;
                return a.col < b.col;
              });
    result.circular.erase(std::unique(result.circular.begin(), result.circular.end()),
                          result.circular.end());
    return result;
  }

  void EnsureBuilt() {
    if (!built) Build();
  }

  RecalcSource& src;
  Evaluator ev;
  bool built = false;
  bool calculating = false;
  std::vector<Entry> entries;
  std::vector<std::uint8_t> state;
  std::unordered_map<std::uint64_t, std::int32_t, KeyHash> at;
  std::vector<std::vector<char>> colHasFormula, colHasDeps;
  std::unordered_map<std::uint64_t, Node, KeyHash> nodes;
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>, KeyHash> cellDeps;
  // By column (NodeKey with node 0): the first and last rows with entries in cellDeps.
  std::unordered_map<std::uint64_t, std::pair<int, int>, KeyHash> cellRows;
  std::unordered_map<std::string, std::vector<std::int32_t>> nameDeps;
  std::vector<std::int32_t> volatiles;
  std::uint32_t epoch = 0;
  std::vector<std::pair<int, Rect>> changedCells;
  std::vector<std::string> changedNames;
};

Recalculator::Recalculator(RecalcSource& source, EvalLimits limits)
    : impl_(std::make_unique<Impl>(source, limits)) {}

Recalculator::~Recalculator() = default;

void Recalculator::FormulasChanged() { impl_->built = false; }

void Recalculator::CellsChanged(int sheet, const Rect& cells) {
  impl_->changedCells.emplace_back(sheet, cells);
}

void Recalculator::NameChanged(std::string_view name) {
  impl_->changedNames.push_back(detail::FoldCase(name));
}

Recalculator::Result Recalculator::Recalculate() {
  Impl& m = *impl_;
  m.EnsureBuilt();
  ++m.epoch;
  std::vector<std::int32_t> queue;
  m.TakePending(queue);
  for (std::int32_t v : m.volatiles) m.Mark(v, queue);
  m.MarkFrom(queue);
  return m.Calculate();
}

Recalculator::Result Recalculator::RecalculateAll() {
  Impl& m = *impl_;
  m.EnsureBuilt();
  m.changedCells.clear();
  m.changedNames.clear();
  std::fill(m.state.begin(), m.state.end(), kDirty);
  return m.Calculate();
}

Recalculator::Result Recalculator::CalculateMissing() {
  Impl& m = *impl_;
  m.EnsureBuilt();
  ++m.epoch;
  std::vector<std::int32_t> queue;
  for (size_t i = 0; i < m.entries.size(); ++i) {
    const Impl::Entry& e = m.entries[i];
    if (m.src.CellValue(e.sheet, e.row, e.col).IsEmpty())
      m.Mark(static_cast<std::int32_t>(i), queue);
  }
  m.TakePending(queue);
  m.MarkFrom(queue);
  return m.Calculate();
}

std::vector<SheetCell> Recalculator::DirectDependents(const SheetCell& cell) {
  Impl& m = *impl_;
  m.EnsureBuilt();
  ++m.epoch;
  std::vector<std::int32_t> found;
  m.Readers(cell.sheet, Rect{cell.row, cell.col, cell.row, cell.col},
            [&](std::int32_t d) { found.push_back(d); });
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<SheetCell> out;
  for (std::int32_t d : found)
    out.push_back(SheetCell{m.entries[d].sheet, m.entries[d].row, m.entries[d].col});
  return out;
}

size_t Recalculator::IndexBytes() const {
  const Impl& m = *impl_;
  size_t n = m.entries.capacity() * sizeof(Impl::Entry) + m.state.capacity();
  n += m.at.size() * 32 + m.at.bucket_count() * sizeof(void*);
  for (auto& [k, node] : m.nodes) n += 48 + node.deps.capacity() * sizeof(std::int32_t);
  n += m.nodes.bucket_count() * sizeof(void*);
  for (auto& [k, deps] : m.cellDeps) n += 48 + deps.capacity() * sizeof(std::int32_t);
  n += m.cellDeps.bucket_count() * sizeof(void*);
  return n;
}

}  // namespace sp::formula
