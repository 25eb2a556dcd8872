// FilterUniqueByRows / FilterUniqueByColumns: distinct contents on the sheet "【唯一值】".

#include "fixture.h"
#include "host/history.h"
#include "host/style.h"
#include "tools/datacheck/commands.h"
#include "tools/registry.h"

namespace sp::testing {
namespace {

using tools::FilterUniqueByColumns;
using tools::FilterUniqueByRows;

class UniqueRecords : public DataCheckTest {
 protected:
  WorksheetPtr Result() const { return app.Worksheets().Item("【唯一值】"); }
  int ResultSheetCount() const {
    int n = 0;
    for (const auto& s : book->Sheets()) n += s->Name() == "【唯一值】";
    return n;
  }
};

TEST_F(UniqueRecords, ByRowsKeepsTheFirstOccurrenceOfEachRowInOrder) {
  Put("B2", {{T("x"), N(1)}, {T("y"), N(2)}, {T("x"), N(1)}, {T("z"), N(3)}});
  Select("B2:C5");
  FilterUniqueByRows(app);
  EXPECT_TRUE(ws.Messages().empty());
  WorksheetPtr r = Result();
  ASSERT_TRUE(r);
  EXPECT_EQ(app.ActiveSheet(), r);
  EXPECT_EQ(book->Sheets().back(), r);
  EXPECT_EQ(Column("A1:A4", r), (std::vector<Value>{T("x"), T("y"), T("z"), E()}));
  EXPECT_EQ(Column("B1:B4", r), (std::vector<Value>{N(1), N(2), N(3), E()}));
  EXPECT_EQ(r->UsedRange().Address(), "$A$1:$B$3");
  // The source is left as it was.
  EXPECT_EQ(At("B4"), T("x"));
  EXPECT_EQ(At("C5"), N(3));
}

TEST_F(UniqueRecords, ByRowsTakesAHeaderAsTheFirstRecord) {
  Put("A1", {{T("姓名"), T("部门")}, {T("张三"), T("财务")}, {T("张三"), T("财务")}});
  Select("A1:B3");
  FilterUniqueByRows(app);
  EXPECT_EQ(Column("A1:A3", Result()), (std::vector<Value>{T("姓名"), T("张三"), E()}));
}

TEST_F(UniqueRecords, ByRowsNumberOneAndTextOneAreOneRecordKeepingTheFirst) {
  PutColumn("A1", {N(1), T("1"), T("001")});
  Select("A1:A3");
  FilterUniqueByRows(app);
  // The text 001 stays a text on the result sheet.
  EXPECT_EQ(Column("A1:A3", Result()), (std::vector<Value>{N(1), T("001"), E()}));
}

TEST_F(UniqueRecords, ByRowsKeepsTheKindOfEveryValue) {
  Put("A1", {{Value::Date(45000), Value::Boolean(true), T("'quoted"), T("2024-1-1"),
              Value::Error(ErrorCode::NA), T("=1+1")}});
  Select("A1:F1");
  FilterUniqueByRows(app);
  WorksheetPtr r = Result();
  EXPECT_EQ(At("A1", r), Value::Date(45000));
  EXPECT_EQ(At("B1", r), Value::Boolean(true));
  EXPECT_EQ(At("C1", r), T("'quoted"));
  EXPECT_EQ(At("D1", r), T("2024-1-1"));
  EXPECT_EQ(At("E1", r), Value::Error(ErrorCode::NA));
  EXPECT_EQ(At("F1", r), T("=1+1"));
}

TEST_F(UniqueRecords, ByRowsAnAllEmptyRowTakesABlankResultRow) {
  Put("A1", {{T("a"), N(1)}, {E(), E()}, {T("b"), N(2)}, {E(), E()}, {T("a"), N(1)}});
  Select("A1:B5");
  FilterUniqueByRows(app);
  EXPECT_EQ(Column("A1:A5", Result()), (std::vector<Value>{T("a"), E(), T("b"), E(), E()}));
}

TEST_F(UniqueRecords, ByRowsComparesCellsOneByOneSoASeparatorInsideACellJoinsNothing) {
  Put("A1", {{T("a♀b"), T("c")},
             {T("a"), T("b♀c")},
             {T("a"), T("b")},
             {T("a♀b"), T("c")},
             {T("a♀"), E()},
             {T("a"), T("♀")}});
  Select("A1:B6");
  FilterUniqueByRows(app);
  EXPECT_EQ(Column("A1:A6", Result()),
            (std::vector<Value>{T("a♀b"), T("a"), T("a"), T("a♀"), T("a"), E()}));
  EXPECT_EQ(Column("B1:B6", Result()),
            (std::vector<Value>{T("c"), T("b♀c"), T("b"), E(), T("♀"), E()}));
}

TEST_F(UniqueRecords, ByRowsLetterCaseCounts) {
  PutColumn("A1", {T("Abc"), T("abc"), T("Abc")});
  Select("A1:A3");
  FilterUniqueByRows(app);
  EXPECT_EQ(Column("A1:A3", Result()), (std::vector<Value>{T("Abc"), T("abc"), E()}));
}

TEST_F(UniqueRecords, ByColumnsReadsColumnByColumn) {
  Put("A1", {{T("a"), T("b")}, {T("b"), T("c")}, {T("a"), T("c")}});
  Select("A1:B3");
  FilterUniqueByColumns(app);
  WorksheetPtr r = Result();
  EXPECT_EQ(Column("A1:A4", r), (std::vector<Value>{T("a"), T("b"), T("c"), E()}));
  EXPECT_EQ(r->UsedRange().Address(), "$A$1:$A$3");
}

TEST_F(UniqueRecords, ByColumnsKeysKeepTheirKind) {
  PutColumn("A1", {N(1), T("1"), T("Abc"), T("abc"), N(1), Value::Date(45000), N(45000),
                   Value::Error(ErrorCode::NA), Value::Error(ErrorCode::NA), T("001"), T("abc")});
  Select("A1:A11");
  FilterUniqueByColumns(app);
  EXPECT_EQ(Column("A1:A8", Result()),
            (std::vector<Value>{N(1), T("1"), T("Abc"), T("abc"), Value::Date(45000), N(45000),
                                Value::Error(ErrorCode::NA), T("001")}));
  EXPECT_EQ(Result()->UsedRange().Address(), "$A$1:$A$8");
}

TEST_F(UniqueRecords, ByColumnsEmptyCellsAreOneEntryWhereTheFirstWasMet) {
  Put("A1", {{T("a"), E()}, {E(), T("b")}, {T("a"), E()}});
  Select("A1:B3");
  FilterUniqueByColumns(app);
  EXPECT_EQ(Column("A1:A4", Result()), (std::vector<Value>{T("a"), E(), T("b"), E()}));
  EXPECT_EQ(Result()->UsedRange().Address(), "$A$1:$A$3");
}

TEST_F(UniqueRecords, AnyModeOtherThanRTakesTheByColumnsPath) {
  Put("A1", {{T("a"), T("b")}, {T("a"), T("b")}});
  Select("A1:B2");
  tools::FilterUniqueRecords(app, "r");
  EXPECT_EQ(Column("A1:A3", Result()), (std::vector<Value>{T("a"), T("b"), E()}));
  EXPECT_EQ(At("B1", Result()), E());
}

TEST_F(UniqueRecords, WholeColumnsEndAtTheUsedRows) {
  PutColumn("A1", {T("a"), T("b"), T("a")});
  PutColumn("B1", {T("x")});  // B2:B3 are empty cells inside the used rows
  Select("A:A");
  FilterUniqueByColumns(app);
  EXPECT_EQ(Column("A1:A3", Result()), (std::vector<Value>{T("a"), T("b"), E()}));
  sheet = app.Worksheets().Item("Sheet1");
  sheet->Activate();
  Select("A:B");
  FilterUniqueByColumns(app);
  EXPECT_EQ(Column("A1:A5", Result()), (std::vector<Value>{T("a"), T("b"), T("x"), E(), E()}));
  EXPECT_EQ(Result()->UsedRange().Address(), "$A$1:$A$3");
  sheet->Activate();
  Select("A:B");
  FilterUniqueByRows(app);
  EXPECT_EQ(Column("A1:A4", Result()), (std::vector<Value>{T("a"), T("b"), T("a"), E()}));
  EXPECT_EQ(Column("B1:B3", Result()), (std::vector<Value>{T("x"), E(), E()}));
}

TEST_F(UniqueRecords, OneCellGivesThatValueInA1) {
  Put("C5", {{T("唯一")}});
  Select("C5");
  FilterUniqueByRows(app);
  EXPECT_EQ(At("A1", Result()), T("唯一"));
  EXPECT_EQ(Result()->UsedRange().Address(), "$A$1");
  sheet->Activate();
  Select("C5");
  FilterUniqueByColumns(app);
  EXPECT_EQ(At("A1", Result()), T("唯一"));
}

TEST_F(UniqueRecords, RunningTwiceReplacesTheResultSheetWithoutAPrompt) {
  PutColumn("A1", {T("a"), T("a")});
  Select("A1:A2");
  FilterUniqueByRows(app);
  WorksheetPtr first = Result();
  app.confirm = [](const std::string&) -> bool {
    ADD_FAILURE() << "asked for a confirmation";
    return false;
  };
  sheet->Activate();
  book->AddSheet("Other", false);
  sheet->Activate();
  Select("A1:A2");
  FilterUniqueByColumns(app);
  EXPECT_EQ(ResultSheetCount(), 1);
  EXPECT_TRUE(first->IsDeleted());
  EXPECT_EQ(book->Sheets().back(), Result());
  EXPECT_TRUE(ws.Messages().empty());
}

TEST_F(UniqueRecords, ASelectionOnTheResultSheetItselfIsReadBeforeItIsReplaced) {
  PutColumn("A1", {T("a"), T("b"), T("a")});
  Select("A1:A3");
  FilterUniqueByRows(app);
  WorksheetPtr r = Result();
  Put("A4", {{T("c")}, {T("b")}}, r);
  r->RangeAt("A1:A5").Select();
  FilterUniqueByColumns(app);
  EXPECT_TRUE(r->IsDeleted());
  // The old result held a, b and an empty row; the empty cell A3 is an entry of its own.
  EXPECT_EQ(Column("A1:A5", Result()), (std::vector<Value>{T("a"), T("b"), E(), T("c"), E()}));
  EXPECT_EQ(Result()->UsedRange().Address(), "$A$1:$A$4");
}

// By rows the result is written from the cells of the old result sheet after it has gone;
// undoing the run brings that sheet back with its cells.
TEST_F(UniqueRecords, ByRowsOnTheResultSheetItselfWritesItsCellsAfterItIsReplaced) {
  const std::string long_text(5000, 'x');
  Put("A1", {{T("a"), N(1.5)}, {T(long_text), Value::Date(45000.5)}, {T("a"), N(1.5)}});
  Select("A1:B3");
  FilterUniqueByRows(app);
  WorksheetPtr r = Result();
  Put("A3", {{T("财务部"), Value::Boolean(true)}, {T(long_text), Value::Date(45000.5)}}, r);
  r->RangeAt("A1:B4").Select();
  {
    Application::Action run(app);
    FilterUniqueByRows(app);
  }
  EXPECT_TRUE(r->IsDeleted());
  EXPECT_EQ(Column("A1:A4", Result()),
            (std::vector<Value>{T("a"), T(long_text), T("财务部"), E()}));
  EXPECT_EQ(Column("B1:B4", Result()),
            (std::vector<Value>{N(1.5), Value::Date(45000.5), Value::Boolean(true), E()}));
  EXPECT_TRUE(IsDateFormat(Result()->CellStyle(2, 2).numberFormat));
  ASSERT_TRUE(book->GetHistory()->Undo());
  WorksheetPtr back = Result();
  ASSERT_TRUE(back);
  EXPECT_EQ(back, r);
  EXPECT_EQ(Column("A1:A4", back),
            (std::vector<Value>{T("a"), T(long_text), T("财务部"), T(long_text)}));
}

TEST_F(UniqueRecords, ByColumnsRefusesMoreDistinctValuesThanASheetHasRows) {
  Put("A1", {{T("old")}});
  Select("A1");
  FilterUniqueByRows(app);
  WorksheetPtr old = Result();
  sheet->Activate();
  Block values(kMaxRows, 2);
  for (int i = 1; i <= kMaxRows; ++i) {
    values(i, 1) = N(i);
    values(i, 2) = T("t" + std::to_string(i));
  }
  sheet->RangeAt("A1:B65536").SetValues(values, WriteMode::AsIs);
  Select("A:B");
  FilterUniqueByColumns(app);
  ExpectOneMessage(
      "不重复的值共有 131072 个，超过工作表的最大行数 "
      "65536，无法写入“【唯一值】”。请缩小选取范围。");
  EXPECT_FALSE(old->IsDeleted());  // nothing half-written
  EXPECT_EQ(ResultSheetCount(), 1);
  // By rows the same block fits: one result row per source row.
  ws.ClearMessages();
  sheet->Activate();
  Select("A:B");
  FilterUniqueByRows(app);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(Result()->UsedRange().Address(), "$A:$B");  // all 65,536 rows
}

TEST_F(UniqueRecords, TwoAreasAreRefusedWithoutAResultSheet) {
  PutColumn("A1", {T("a"), T("b")});
  for (auto run : {&FilterUniqueByRows, &FilterUniqueByColumns}) {
    ws.ClearMessages();
    Select("A1:A2,C1:C2");
    run(app);
    ExpectOneMessage("此功能只能对单个区域进行操作!");
    EXPECT_EQ(ResultSheetCount(), 0);
  }
}

}  // namespace
}  // namespace sp::testing
