// The six data check commands on a selection of 65,536 rows x 10 columns (numbers and
// Chinese texts, about 30 % repeated rows), each run whole: reading the selection, the work,
// and the colouring or writing.
//
// usage: datacheck_bench [--data=FILE] [benchmark options]
// FILE is a tab-separated table written by bench/datacheck_compare.py: 20 cells a row, the
// first 10 the main block, the other 10 the second area of the cross-check. A cell is empty,
// "n" and a number, or "s" and a text. Without --data the bench makes data of the same kind.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/history.h"
#include "host/window_system.h"
#include "host/workbook.h"
#include "tools/registry.h"

namespace {

using namespace sp;

constexpr int kCols = 10;

struct Dataset {
  Block main;    // the block of the one-area commands and area A of the cross-check
  Block second;  // area B of the cross-check
  Block holes;   // the main block with rows equal to the row above emptied (for filling)
};

Dataset& Data() {
  static Dataset d;
  return d;
}

// Equal texts share one Value, as copies of a value do.
Value ParseCell(const std::string& cell, std::unordered_map<std::string, Value>& texts) {
  if (cell.empty()) return Value();
  if (cell[0] == 'n') return Value::Number(std::strtod(cell.c_str() + 1, nullptr));
  auto [it, fresh] = texts.try_emplace(cell.substr(1));
  if (fresh) it->second = Value::Text(it->first);
  return it->second;
}

bool LoadTsv(const std::string& path, Dataset& d) {
  std::ifstream in(path);
  if (!in) return false;
  std::vector<std::vector<Value>> rows;
  std::unordered_map<std::string, Value> texts;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<Value> row;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      row.push_back(ParseCell(line.substr(start, tab - start), texts));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (row.size() != 2 * kCols) return false;
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return false;
  int n = static_cast<int>(rows.size());
  d.main = Block(n, kCols);
  d.second = Block(n, kCols);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < kCols; ++j) {
      d.main(i + 1, j + 1) = rows[i][j];
      d.second(i + 1, j + 1) = rows[i][kCols + j];
    }
  return true;
}

// Rows of numbers and Chinese texts; about 30 % repeat an earlier row, half of them the row
// just above. The second area shares about half of its rows with the first. The value ranges
// keep the distinct values of the block within one column of a sheet.
void Generate(Dataset& d, int n = kMaxRows) {
  std::mt19937 rng(20240601);
  const char* surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
  const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳"};
  const char* depts[] = {"财务部", "销售部", "人事部", "技术部", "行政部", "采购部"};
  const char* cities[] = {"北京", "上海", "广州", "深圳", "杭州", "成都", "武汉", "南京"};
  const char* memos[] = {"工资发放", "差旅报销", "办公用品", "设备采购", "业务招待"};
  auto pick = [&](auto& pool) { return pool[rng() % (sizeof pool / sizeof pool[0])]; };
  auto fresh = [&](Block& b, int i) {
    b(i, 1) = Value::Text(std::string(pick(surnames)) + pick(given) + pick(given));
    b(i, 2) = Value::Text(pick(depts));
    b(i, 3) = Value::Text(pick(cities));
    b(i, 4) = Value::Text("Ab-" + std::to_string(rng() % 5000));
    b(i, 5) = Value::Number(static_cast<double>(rng() % 20000));
    b(i, 6) = Value::Number(static_cast<double>(rng() % 20000) / 100);
    b(i, 7) = Value::Number(static_cast<double>(rng() % 500));
    b(i, 8) = Value::Text(std::string(pick(memos)) + std::to_string(rng() % 12 + 1) + "月");
    b(i, 9) = Value::Number(static_cast<double>(43000 + rng() % 2000));
    if (rng() % 50 != 0) b(i, 10) = Value::Number(static_cast<double>(rng() % 1000));
  };
  d.main = Block(n, kCols);
  d.second = Block(n, kCols);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 1; i <= n; ++i) {
    if (i > 1 && u(rng) < 0.3) {
      int from = u(rng) < 0.5 ? i - 1 : static_cast<int>(rng() % (i - 1)) + 1;
      for (int j = 1; j <= kCols; ++j) d.main(i, j) = d.main(from, j);
    } else {
      fresh(d.main, i);
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (u(rng) < 0.5) {
      int from = static_cast<int>(rng() % n) + 1;
      for (int j = 1; j <= kCols; ++j) d.second(i, j) = d.main(from, j);
    } else {
      fresh(d.second, i);
    }
  }
}

// A workbook holding the main block at A1 and the second area at L1.
struct Book {
  Application app;
  HeadlessWindowSystem ws;
  WorksheetPtr sheet;
  explicit Book(const Block& main, const Block* second = nullptr) {
    app.SetWindows(&ws);
    app.NewWorkbook();
    sheet = app.ActiveWorksheet();
    Put(main);
    if (second)
      sheet->Cells(1, 12).Resize(second->rows(), kCols).SetValues(*second, WriteMode::AsIs);
  }
  void Put(const Block& main) {
    sheet->Cells(1, 1).Resize(main.rows(), kCols).SetValues(main, WriteMode::AsIs);
  }
  void SelectMain(int rows) {
    sheet->Activate();
    sheet->RangeOf(1, 1, rows, kCols).Select();
  }
  int RowsWithFill(int col, int rows, int colorIndex) {
    int n = 0;
    for (int i = 1; i <= rows; ++i) n += sheet->Cells(i, col).InteriorColorIndex() == colorIndex;
    return n;
  }
  int EmptyRows(int rows) {
    Block b = sheet->RangeOf(1, 1, rows, kCols).Values();
    int n = 0;
    for (int i = 1; i <= rows; ++i) {
      bool empty = true;
      for (int j = 1; j <= kCols && empty; ++j) empty = b(i, j).IsEmpty();
      n += empty;
    }
    return n;
  }
  void CheckNoMessage(benchmark::State& state) {
    if (!ws.Messages().empty()) state.SkipWithError(ws.Messages().front().text.c_str());
  }
};

int Rows() { return Data().main.rows(); }

// What every command pays first: reading the selection's values into a block, and freeing it.
void BM_ReadSelection(benchmark::State& state) {
  Book b(Data().main);
  Range block = b.sheet->RangeOf(1, 1, Rows(), kCols);
  for (auto _ : state) benchmark::DoNotOptimize(block.Values());
}

// The same block read as views of the sheet's values (what the comparing commands use).
void BM_ReadSelectionViews(benchmark::State& state) {
  Book b(Data().main);
  std::vector<CellView> views;
  for (auto _ : state) {
    b.sheet->ReadBlockViews(Rect{1, 1, Rows(), kCols}, views);
    benchmark::DoNotOptimize(views.data());
  }
}

void BM_CrossCheckAreas(benchmark::State& state) {
  Book b(Data().main, &Data().second);
  b.sheet->RangeAt("A1:J" + std::to_string(Rows()) + ",L1:U" + std::to_string(Rows())).Select();
  for (auto _ : state) tools::CrossCheckAreas(b.app);
  b.CheckNoMessage(state);
  state.counters["unmatchedA"] = b.RowsWithFill(1, Rows(), 6);
  state.counters["unmatchedB"] = b.RowsWithFill(12, Rows(), 8);
}

void UniqueBench(benchmark::State& state, void (*command)(Application&)) {
  Book b(Data().main);
  for (auto _ : state) {
    state.PauseTiming();
    b.SelectMain(Rows());
    state.ResumeTiming();
    command(b.app);
  }
  b.CheckNoMessage(state);
  WorksheetPtr result = b.app.Worksheets().Item("【唯一值】");
  state.counters["distinct"] = result ? result->UsedRange().RowsCount() : -1;
}

void BM_FilterUniqueByRows(benchmark::State& state) {
  UniqueBench(state, &tools::FilterUniqueByRows);
}
void BM_FilterUniqueByColumns(benchmark::State& state) {
  UniqueBench(state, &tools::FilterUniqueByColumns);
}

void BM_MarkDuplicateRecords(benchmark::State& state) {
  Book b(Data().main);
  b.SelectMain(Rows());
  for (auto _ : state) tools::MarkDuplicateRecords(b.app);
  b.CheckNoMessage(state);
  state.counters["marked"] = b.RowsWithFill(1, Rows(), 3);
}

// The same run as the user starts it: one action, whose changes form one undo step.
void BM_MarkDuplicateRecordsAsAction(benchmark::State& state) {
  Book b(Data().main);
  b.SelectMain(Rows());
  for (auto _ : state) RunUserAction(b.app, [&] { tools::MarkDuplicateRecords(b.app); });
  b.CheckNoMessage(state);
  state.counters["marked"] = b.RowsWithFill(1, Rows(), 3);
  state.counters["step_MB"] = b.app.ActiveWorkbook()->GetHistory()->LastStepBytes() / 1048576.0;
}

// Clearing and filling change the block, so each run starts from the data again.
void InPlaceBench(benchmark::State& state, const Block& data, void (*command)(Application&)) {
  Book b(data);
  b.SelectMain(Rows());
  int before = b.EmptyRows(Rows());
  for (auto _ : state) {
    state.PauseTiming();
    b.Put(data);
    state.ResumeTiming();
    command(b.app);
  }
  b.CheckNoMessage(state);
  state.counters["changedRows"] = std::abs(b.EmptyRows(Rows()) - before);
}

void BM_ClearDuplicateData(benchmark::State& state) {
  InPlaceBench(state, Data().main, &tools::ClearDuplicateData);
}
void BM_FillDuplicateData(benchmark::State& state) {
  InPlaceBench(state, Data().holes, &tools::FillDuplicateData);
}

}  // namespace

BENCHMARK(BM_ReadSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSelectionViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossCheckAreas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterUniqueByRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterUniqueByColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkDuplicateRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkDuplicateRecordsAsAction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearDuplicateData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillDuplicateData)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::vector<char*> args;
  std::string data;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data=", 7) == 0) {
      data = argv[i] + 7;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!data.empty()) {
    if (!LoadTsv(data, Data())) {
      std::cerr << "cannot read " << data << "\n";
      return 2;
    }
  } else {
    Generate(Data());
  }
  // The filling data: the main block after clearing, as the clearing command leaves it.
  {
    Book b(Data().main);
    b.SelectMain(Rows());
    tools::ClearDuplicateData(b.app);
    Data().holes = b.sheet->RangeOf(1, 1, Rows(), kCols).Values();
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
