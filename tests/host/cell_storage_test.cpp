// How cells are held: values sharing their text between copies, texts made in batches and
// released in any order and on any thread, blocks read from a sheet, and the packed texts of a
// sheet (long texts, many chunks, packing after overwrites).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/cell_limits.h"
#include "host/text_pool.h"
#include "host/workbook.h"

namespace sp {
namespace {

TEST(ValueCopies, CopiesMovesAndAssignmentsKeepTheirOwnValue) {
  Value a = Value::Text("工资表");
  Value b = a;  // shares the text
  EXPECT_EQ(b, a);
  EXPECT_EQ(&a.text(), &b.text());
  b = Value::Number(3);
  EXPECT_EQ(a.text(), "工资表");
  EXPECT_EQ(b.number(), 3);

  Value c = std::move(a);
  EXPECT_EQ(c.text(), "工资表");
  a = c;  // a moved-from value can be assigned again
  EXPECT_EQ(a, c);
  a = a;  // self-assignment
  EXPECT_EQ(a.text(), "工资表");
  a = std::move(c);
  EXPECT_EQ(a.text(), "工资表");

  EXPECT_EQ(Value::Text("x").number(), 0);
  EXPECT_EQ(Value::Number(2).text(), "");
  EXPECT_NE(Value::Text("1"), Value::Number(1));
  EXPECT_EQ(sizeof(Value), 16u);
}

TEST(ValueCopies, TypedInputOfATextThatStaysTextSharesIt) {
  Value name = Value::Text("张三");
  Value typed = TypedInput(name);
  EXPECT_EQ(typed, name);
  EXPECT_EQ(&typed.text(), &name.text());
  // Yuan signs and blanks (the ideographic space too) before a number still make a number.
  EXPECT_EQ(TypedInput(Value::Text("\xE3\x80\x80￥88")), Value::Number(88));
  EXPECT_EQ(TypedInput(Value::Text(" ¥5")), Value::Number(5));
  EXPECT_EQ(TypedInput(Value::Text("\xE3\x80\x80张三")), Value::Text("\xE3\x80\x80张三"));
}

TEST(TextPool, HoldsEmptyShortAndLongTextsAcrossChunks) {
  TextPool pool;
  std::string longText(TextPool::kChunk + 100, 'x');
  std::uint32_t empty = pool.Add("");
  std::uint32_t shortOne = pool.Add("张三");
  std::uint32_t longOne = pool.Add(longText);
  std::uint32_t after = pool.Add("李四");
  EXPECT_NE(empty, 0u);
  EXPECT_EQ(pool.Get(empty), "");
  EXPECT_EQ(pool.Get(shortOne), "张三");
  EXPECT_EQ(pool.Get(longOne), longText);
  EXPECT_EQ(pool.Get(after), "李四");
  EXPECT_EQ(pool.Get(0), "");
  std::vector<std::uint32_t> places;
  for (int i = 0; i < 100000; ++i) places.push_back(pool.Add("文本" + std::to_string(i)));
  for (int i = 0; i < 100000; i += 997) EXPECT_EQ(pool.Get(places[i]), "文本" + std::to_string(i));
}

TEST(SheetTexts, OverwrittenTextsArePackedAwayAndOthersSurvive) {
  Application app;
  app.NewWorkbook();
  auto sheet = app.ActiveWorksheet();
  const int rows = 20000;
  Block keep(rows, 1), churn(rows, 1);
  for (int r = 1; r <= rows; ++r) keep(r, 1) = Value::Text("保留" + std::to_string(r));
  sheet->RangeOf(1, 1, rows, 1).SetValues(keep, WriteMode::AsIs);
  size_t first = 0;
  for (int round = 0; round < 30; ++round) {
    for (int r = 1; r <= rows; ++r)
      churn(r, 1) = Value::Text("轮" + std::to_string(round) + "行" + std::to_string(r) +
                                std::string(40, 'z'));
    sheet->RangeOf(1, 2, rows, 2).SetValues(churn, WriteMode::AsIs);
    if (round == 0) first = sheet->CellMemoryBytes();
  }
  // Released texts do not pile up: packing keeps the store within a few times its first size.
  EXPECT_LT(sheet->CellMemoryBytes(), first * 3);
  EXPECT_EQ(sheet->Get(1, 1), Value::Text("保留1"));
  EXPECT_EQ(sheet->Get(rows, 1), Value::Text("保留" + std::to_string(rows)));
  EXPECT_EQ(sheet->Get(7, 2), Value::Text("轮29行7" + std::string(40, 'z')));
  // Rows inserted and rearranged keep their texts.
  sheet->InsertRows(2, 3, sheet.get(), 1);
  EXPECT_EQ(sheet->Get(2, 1), Value::Text("保留1"));
  EXPECT_EQ(sheet->Get(5, 1), Value::Text("保留2"));
  sheet->ArrangeRows({5, 0, 1});
  EXPECT_EQ(sheet->Get(1, 1), Value::Text("保留2"));
  EXPECT_TRUE(sheet->Get(2, 1).IsEmpty());
  EXPECT_EQ(sheet->Get(3, 1), Value::Text("保留1"));
}

// Texts longer than a string keeps inside itself, and short ones.
std::string Numbered(const char* stem, int i, bool longText) {
  return stem + std::to_string(i) + (longText ? std::string(20, '#') : std::string());
}

// Releasing texts of a batch in these orders (the indexes of 0 .. n-1).
std::vector<int> FrontToBack(int n) {
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  return order;
}
std::vector<int> BackToFront(int n) {
  std::vector<int> order = FrontToBack(n);
  std::reverse(order.begin(), order.end());
  return order;
}
std::vector<int> Scattered(int n) {
  std::vector<int> order = FrontToBack(n);
  for (int i = 0; i < n; ++i) std::swap(order[i], order[(i * 7919 + 13) % n]);
  return order;
}

TEST(TextBatchRelease, ValuesGoInAnyOrderBeforeOrAfterTheirBatch) {
  struct Case {
    const char* name;
    size_t expected;  // what the batch is told to expect
    std::vector<int> (*order)(int);
    bool batchEndsFirst;
  };
  const Case cases[] = {
      {"front to back, nothing expected", 0, FrontToBack, true},
      {"back to front while the batch runs", 0, BackToFront, false},
      {"scattered, fewer expected than made", 10, Scattered, true},
      {"scattered while the batch runs, all expected", 5000, Scattered, false},
  };
  const int n = 5000;  // past several slabs
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Value> values;
    std::vector<Value> kept;  // a copy of every tenth value, kept to the end
    {
      TextBatch batch(c.expected);
      for (int i = 0; i < n; ++i) {
        values.push_back(batch.Make(Numbered("批", i, i % 3 == 0)));
        if (i % 10 == 0) kept.push_back(values.back());
      }
      if (!c.batchEndsFirst)
        for (int i : c.order(n))
          if (i % 2 == 0) values[i] = Value();
    }
    for (int i : c.order(n)) {
      if (i % 2 == 0 && !c.batchEndsFirst) continue;
      ASSERT_EQ(values[i].text(), Numbered("批", i, i % 3 == 0));
      values[i] = Value();
    }
    for (size_t k = 0; k < kept.size(); ++k)
      ASSERT_EQ(kept[k].text(), Numbered("批", static_cast<int>(k) * 10, k * 10 % 3 == 0));
  }
}

// A sheet with columns of every kind and of different lengths, with gaps.
class BlockReading : public ::testing::Test {
 protected:
  static constexpr int kCols = 8;
  static int Length(int col) { return 1000 - 37 * col; }
  static Value Expected(int row, int col) {
    if (col == 4) return Value::Number(row * 0.5);  // a column of numbers only
    switch ((row + col) % 8) {
      case 0:
        return Value();
      case 1:
        return Value::Number(row + col / 10.0);
      case 2:
        return Value::Text(Numbered("短", row, false));
      case 3:
        return Value::Text(Numbered("长文本", row, true));
      case 4:
        return Value::Boolean(row % 2 == 0);
      case 5:
        return Value::Date(40000 + row);
      case 6:
        return Value::Currency(row * 1.2345);
      default:
        return Value::Error(ErrorCode::NA);
    }
  }
  void SetUp() override {
    app.NewWorkbook();
    sheet = app.ActiveWorksheet();
    for (int c = 1; c <= kCols; ++c) {
      Block column(Length(c), 1);
      for (int r = 1; r <= Length(c); ++r) column(r, 1) = Expected(r, c);
      sheet->RangeOf(1, c, Length(c), c).SetValues(column, WriteMode::AsIs);
    }
  }
  Application app;
  decltype(app.ActiveWorksheet()) sheet;
};

TEST_F(BlockReading, EveryCellAsTheSheetHoldsIt) {
  const Rect rects[] = {
      {1, 1, Length(1), kCols},   // several bands, the last one short
      {7, 2, 900, 4},             // away from the corner
      {900, 5, 1100, kCols + 3},  // past the ends of columns and past the last column
      {1, 4, 1000, 4},            // numbers only
      {2000, 1, 2100, 3},         // nothing there: no texts at all
      {1, 1, 40, kMaxCols},       // as wide as a sheet
      {5, 3, 5, 3},               // one cell
  };
  for (const Rect& r : rects) {
    SCOPED_TRACE(AbsoluteAddress({r}));
    Block block = sheet->RangeOf(r.r1, r.c1, r.r2, r.c2).Values();
    ASSERT_EQ(block.rows(), r.rows());
    ASSERT_EQ(block.cols(), r.cols());
    for (int i = 1; i <= block.rows(); ++i)
      for (int j = 1; j <= block.cols(); ++j) {
        const int row = r.r1 + i - 1, col = r.c1 + j - 1;
        const Value want = col <= kCols && row <= Length(col) ? Expected(row, col) : Value();
        ASSERT_TRUE(block(i, j) == want) << "row " << row << ", column " << col;
      }
  }
}

TEST_F(BlockReading, CopiesOutliveTheBlockTheyCameFrom) {
  std::vector<Value> kept;
  Block copy, assigned(2, 2);
  {
    Block block = sheet->RangeOf(1, 1, 500, kCols).Values();
    for (int i = 1; i <= 500; i += 7) kept.push_back(block(i, 2 + i % 2));
    copy = block;
    assigned = copy;
    Block moved = std::move(block);
    EXPECT_EQ(block.rows(), 0);
    EXPECT_TRUE(moved(3, 1) == Expected(3, 1));
  }
  for (size_t k = 0; k < kept.size(); ++k) {
    const int row = 1 + static_cast<int>(k) * 7;
    ASSERT_TRUE(kept[k] == Expected(row, 2 + row % 2)) << "row " << row;
  }
  copy = Block();
  for (int i = 1; i <= 500; ++i)
    for (int j = 1; j <= kCols; ++j) ASSERT_TRUE(assigned(i, j) == Expected(i, j));
}

// Views written on other sheets leave them as a block of the same values written as it is:
// over texts, numbers, a formula and formatted cells, empty views clearing what was there,
// dates given a date format where the cell has none.
TEST_F(BlockReading, ViewsAreWrittenAsABlockOfTheSameValues) {
  auto prepare = [&](const WorksheetPtr& s) {
    s->RangeAt("B2:D300").SetValue(Value::Text("旧的文本"), WriteMode::AsIs);
    s->RangeAt("C5:C9").SetValue(Value::Number(7), WriteMode::AsIs);
    s->RangeAt("E2:E3").SetNumberFormatLocal("0.00");
    s->RangeAt("B2").SetInteriorColorIndex(6);
    s->SetFormula(4, 4, app.ActiveWorkbook()->Formulas().Parse("1+1", {4, 4}), Value::Number(2));
  };
  WorksheetPtr byViews = app.ActiveWorkbook()->AddSheet("views", false);
  WorksheetPtr byBlock = app.ActiveWorkbook()->AddSheet("block", false);
  prepare(byViews);
  prepare(byBlock);
  const Rect from{880, 1, 1000, kCols + 1};  // column ends, gaps and an empty last column
  const Rect to{2, 2, 2 + from.rows() - 1, 2 + from.cols() - 1};
  std::vector<CellView> views;
  sheet->ReadBlockViews(from, views);
  byViews->WriteViews(to, views);
  byBlock->WriteBlock(to, sheet->RangeOf(from.r1, from.c1, from.r2, from.c2).Values(),
                      WriteMode::AsIs);
  for (int row = 1; row <= to.r2 + 2; ++row)
    for (int col = 1; col <= to.c2 + 2; ++col) {
      ASSERT_TRUE(byViews->Get(row, col) == byBlock->Get(row, col)) << row << ", " << col;
      ASSERT_EQ(byViews->CellStyle(row, col), byBlock->CellStyle(row, col)) << row << ", " << col;
      ASSERT_EQ(byViews->FormulaText(row, col), byBlock->FormulaText(row, col));
    }
  EXPECT_EQ(byViews->UsedRange().Address(), byBlock->UsedRange().Address());

  // The wrong number of views, or a text longer than a cell holds, changes nothing.
  const std::string overlong(kMaxCellTextChars + 1, 'x');
  std::vector<CellView> bad(4);
  EXPECT_THROW(byViews->WriteViews(Rect{1, 1, 1, 3}, bad), HostError);
  bad[3].kind = ValueKind::Text;
  bad[3].chars = overlong.data();
  bad[3].length = static_cast<std::uint32_t>(overlong.size());
  EXPECT_THROW(byViews->WriteViews(Rect{1, 1, 2, 2}, bad), HostError);
  EXPECT_TRUE(byViews->Get(2, 2) == byBlock->Get(2, 2));
}

TEST_F(BlockReading, BlocksAndCopiesGoOnAnotherThread) {
  const Range range = sheet->RangeOf(1, 1, Length(1), kCols);
  for (int round = 0; round < 8; ++round) {
    // Read on a worker, as the desktop app reads files; released here.
    Block block;
    std::thread reader([&] { block = range.Values(); });
    reader.join();
    // The block and a copy of it released at the same time on two threads, while some of
    // their values are kept.
    Block copy = block;
    std::vector<Value> kept(copy.data().begin(), copy.data().begin() + 3 * kCols);
    std::thread other([gone = std::move(copy)]() mutable { gone = Block(); });
    block = Block();
    other.join();
    for (int i = 0; i < 3 * kCols; ++i)
      ASSERT_TRUE(kept[i] == Expected(1 + i / kCols, 1 + i % kCols));
  }
  // One text copied many times, its copies released on two threads at once: with a copy
  // kept here, and with none left.
  for (bool keepOne : {true, false}) {
    Value one = Value::Text(Numbered("共享", 1, true));
    std::vector<Value> here(10000, one), there(10000, one);
    if (!keepOne) one = Value();
    std::thread other([gone = std::move(there)]() mutable { gone.clear(); });
    here.clear();
    other.join();
    EXPECT_EQ(one.text(), keepOne ? Numbered("共享", 1, true) : "");
  }
}

TEST(Blocks, EmptyBlocksKeepTheirShape) {
  const std::pair<int, int> shapes[] = {{0, 0}, {0, 3}, {3, 0}, {2, 2}};
  for (auto [rows, cols] : shapes) {
    Block block(rows, cols);
    Block copy = block;
    Block moved = std::move(copy);
    EXPECT_EQ(moved.rows(), rows);
    EXPECT_EQ(moved.cols(), cols);
    EXPECT_EQ(moved.data().size(), static_cast<size_t>(rows * cols));
    for (const Value& v : moved.data()) EXPECT_TRUE(v.IsEmpty());
  }
}

}  // namespace
}  // namespace sp
