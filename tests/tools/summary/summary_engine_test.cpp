/*
 * Checks how records held in a Block are turned into a grouped summary or a cross-tab, and how the
 * helper rules beneath them read character counts, numbers and role names. A typical case pairs a
 * small Block with a field list in which the field at position i describes record column i, runs
 * one builder, and compares the result with a literal table. TextsOf reduces a result to text, so
 * where the kind of a value matters, the cell itself is compared instead. Limits, refusals and
 * runs without records are covered for both builders.
 */
#include "tools/summary/summary_engine.h"

#include <gtest/gtest.h>

#include "host/errors.h"
#include "summary_test_util.h"

namespace sp::summary {
namespace {

using summary_test::E;
using summary_test::MakeBlock;
using summary_test::N;
using summary_test::T;
using summary_test::Texts;
using summary_test::TextsOf;

// Position matters: the first pair describes record column 1, the second column 2, and so on. No
// character count can be passed here, so tests that need one assign leftChars on the finished
// list.
std::vector<SummaryField> Fields(const std::vector<std::pair<const char*, const char*>>& spec) {
  std::vector<SummaryField> fields;
  for (const auto& [name, role] : spec) fields.push_back(SummaryField{T(name), role, ""});
  return fields;
}

// ------------------------------------------------------------------ character counts, numbers

TEST(KeyCharCountTest, LeadingNumberRoundedHalvesToEven) {
  // The leading number is rounded first and judged afterwards. "2.5" gives 2 and "3.5" gives 4,
  // while "0.5" and "-0.4" round to 0 and so yield 100, the same as text without a number. That
  // 100 is a fallback and not a cap, since "150" stays 150.
  struct Case {
    const char* text;
    size_t chars;
  } cases[] = {
      {"", 100},   {"2", 2},     {"0", 100}, {"abc", 100},  {"2.5", 2},   {"3.5", 4}, {"2.51", 3},
      {" 3个", 3}, {"0.5", 100}, {"1.5", 2}, {"-0.4", 100}, {"&H10", 16}, {"7x", 7},  {"150", 150},
  };
  // The field name plays no part in the count; it is needed for the message when a count is
  // refused. The streamed text tells which row of the table failed.
  for (const Case& c : cases) EXPECT_EQ(KeyCharCount(c.text, "部门"), c.chars) << c.text;
}

// The sign is judged after rounding: "-0.6" becomes -1 and is refused, whereas "-0.4" in the test
// above becomes 0 and passes.
TEST(KeyCharCountTest, NegativeCountIsRefusedWithTheFieldName) {
  for (const char* text : {"-1", "-0.6", "-2.5"}) {
    try {
      KeyCharCount(text, "部门");
      // Reached when nothing was thrown. Without it a count that is wrongly accepted would let the
      // test pass unnoticed; being non-fatal, it lets the loop go on to the next text.
      ADD_FAILURE() << text;
    } catch (const HostError& e) {
      // The message has to name the field as well as the reason, so that a user with several
      // grouping fields can tell which one to correct.
      EXPECT_NE(std::string(e.what()).find("部门"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("负数"), std::string::npos);
    }
  }
}

// A text must be a number as a whole once outer spaces are dropped: "12a" fails here, although
// KeyCharCount accepts the 7 of "7x". An empty cell is a number, 0, which is why it can take part
// in minimums and average divisors.
TEST(SummaryNumericTest, WhatCountsAsANumber) {
  struct Case {
    Value v;
    bool numeric;
    double x;
  } cases[] = {
      {N(12.5), true, 12.5},
      {E(), true, 0},
      {T(" 12 "), true, 12},
      {T("1,000"), true, 1000},
      {T("x"), false, 0},
      {T("12a"), false, 0},
      {Value::Boolean(true), false, 0},
      {Value::Error(ErrorCode::NA), false, 0},
      {Value::Date(45000), false, 0},  // a date is a kind of its own
      {Value::Currency(3.5), true, 3.5},
  };
  for (const Case& c : cases) {
    // A start value that no row expects. If a call returned true without writing x, the empty
    // cell, which expects 0, would show it.
    double x = -99;
    EXPECT_EQ(SummaryNumeric(c.v, x), c.numeric) << TextForm(c.v);
    // The value is compared for numeric cells alone; this test sets no rule for what x holds after
    // a false result.
    if (c.numeric) {
      EXPECT_DOUBLE_EQ(x, c.x) << TextForm(c.v);
    }
  }
}

// Role names are matched whole, without trimming, so a trailing space turns a grouping field into
// a field without a role.
TEST(RoleTest, OnlyExactEntriesAreRoles) {
  EXPECT_EQ(RoleOf("分类字段"), Role::Group);
  EXPECT_EQ(RoleOf("分类字段 "), Role::None);
  EXPECT_EQ(RoleOf("分类字段X"), Role::None);
  EXPECT_EQ(RoleOf("显示小计"), Role::SubtotalLabel);
  EXPECT_EQ(RoleOf(""), Role::None);
  // A fatal check, because front() and back() on an empty list would be undefined behaviour.
  ASSERT_EQ(RoleEntries().size(), 10u);
  EXPECT_EQ(RoleEntries().front(), "分类字段");
  EXPECT_EQ(RoleEntries().back(), "");
}

// ------------------------------------------------------------------ grouped summary

class GroupedExample : public ::testing::Test {
 protected:
  // 部门 = grouping, 金额 = sum, 备注 = subtotal label.
  Block records = MakeBlock({{T("一部"), T("材料"), N(100), T("甲")},
                             {T("二部"), T("人工"), N(50), T("乙")},
                             {T("一部"), T("人工"), N(30), T("丙")}});
  // 项目 has no role on purpose: its cells appear in the detail records but stay empty in group
  // rows. googletest builds a new fixture object for each test, so a change made in one cannot
  // reach another.
  std::vector<SummaryField> fields =
      Fields({{"部门", "分类字段"}, {"项目", ""}, {"金额", "求和"}, {"备注", "显示小计"}});
};

// 一部 gathers records 1 and 3, 100 + 30 = 130. The subtotal label column stays empty, because the
// label is written only when detail is shown.
TEST_F(GroupedExample, WithoutDetailOneRowPerGroup) {
  GroupedSummary s = BuildGroupedSummary(records, fields, false);
  EXPECT_EQ(s.groups, 2);
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"一部", "", "130", ""}, {"二部", "", "50", ""}}));
}

// A group's records come first, then its subtotal, and one grand total closes the table: 3 records
// + 2 subtotals + 1 = 6 rows. The label column keeps its own text in the records and takes the
// label in the total rows.
TEST_F(GroupedExample, WithDetailRecordsSubtotalsAndGrandTotal) {
  GroupedSummary s = BuildGroupedSummary(records, fields, true);
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"一部", "材料", "100", "甲"},
                                    {"一部", "人工", "30", "丙"},
                                    {"一部", "", "130", "小计:"},
                                    {"二部", "人工", "50", "乙"},
                                    {"二部", "", "50", "小计:"},
                                    {"", "", "180", "合计:"}}));
}

// With no key to tell records apart they share one group, 1 + 2 + 4 = 7, and the column without a
// role is left empty.
TEST(GroupedSummaryTest, NoGroupingFieldMakesOneGroup) {
  Block records = MakeBlock({{T("a"), N(1)}, {T("b"), N(2)}, {T("c"), N(4)}});
  GroupedSummary s = BuildGroupedSummary(records, Fields({{"名", ""}, {"数", "求和"}}), false);
  EXPECT_EQ(s.groups, 1);
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"", "7"}}));
}

// With "2", 一部甲 and 一部乙 both become 一部 and their values merge, 1 + 2 = 3. With "0" or no count the
// keys stay whole and three groups remain. The "1" row also proves that characters are counted:
// one byte would not hold 一 in UTF-8.
TEST(GroupedSummaryTest, LeftCharsCutTheKey) {
  Block records = MakeBlock({{T("一部甲"), N(1)}, {T("一部乙"), N(2)}, {T("二部"), N(4)}});
  struct Case {
    const char* leftChars;
    Texts rows;
  } cases[] = {
      {"2", {{"一部", "3"}, {"二部", "4"}}},
      {"0", {{"一部甲", "1"}, {"一部乙", "2"}, {"二部", "4"}}},
      {"", {{"一部甲", "1"}, {"一部乙", "2"}, {"二部", "4"}}},
      {"1", {{"一", "3"}, {"二", "4"}}},
      {"2.5", {{"一部", "3"}, {"二部", "4"}}},  // halves to even: 2
  };
  for (const Case& c : cases) {
    auto fields = Fields({{"部门", "分类字段"}, {"数", "求和"}});
    fields[0].leftChars = c.leftChars;
    EXPECT_EQ(TextsOf(BuildGroupedSummary(records, fields, false).rows), c.rows) << c.leftChars;
  }
}

// A number is cut in its text form, so 12345 and 12999 both become "12" and add up to 1 + 2 = 3.
// The 7 is shorter than the cut and is left alone.
TEST(GroupedSummaryTest, LeftCharsCountsCharactersNotBytesAndCutsNumbersAsText) {
  Block records = MakeBlock({{N(12345), N(1)}, {N(12999), N(2)}, {N(7), N(4)}});
  auto fields = Fields({{"科目", "分类字段"}, {"数", "求和"}});
  fields[0].leftChars = "2";
  // The block is kept so that cells can be compared directly as well; as texts, T("12") and N(12)
  // would look the same.
  Block rows = BuildGroupedSummary(records, fields, false).rows;
  EXPECT_EQ(TextsOf(rows), (Texts{{"12", "3"}, {"7", "4"}}));
  EXPECT_EQ(rows(1, 1), T("12"));  // a cut part is a piece of text
  EXPECT_EQ(rows(2, 1), N(7));     // an uncut value keeps its kind
}

// The key is the pair of both cells. B/x collects 1 + 8 = 9, A/y collects 2 + 16 = 18 and B/y
// keeps 4. The rows are not sorted: B/x leads because it occurs first.
TEST(GroupedSummaryTest, TwoGroupingFieldsInFirstOccurrenceOrder) {
  // The grouping columns are 1 and 3; column order, not the order the roles were given.
  Block records = MakeBlock({{T("B"), N(1), T("x")},
                             {T("A"), N(2), T("y")},
                             {T("B"), N(4), T("y")},
                             {T("B"), N(8), T("x")},
                             {T("A"), N(16), T("y")}});
  auto fields = Fields({{"甲", "分类字段"}, {"数", "求和"}, {"乙", "分类字段"}});
  GroupedSummary s = BuildGroupedSummary(records, fields, false);
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"B", "9", "x"}, {"A", "18", "y"}, {"B", "4", "y"}}));
}

// Keys are compared exactly, without folding case or trimming. Only records 1 and 4 share a key,
// hence the count of 2.
TEST(GroupedSummaryTest, CaseAndSpacesMakeDifferentGroups) {
  Block records = MakeBlock({{T("ab"), N(1)}, {T("AB"), N(2)}, {T("ab "), N(4)}, {T("ab"), N(8)}});
  auto s = BuildGroupedSummary(records, Fields({{"k", "分类字段"}, {"n", "计数"}}), false);
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"ab", "2"}, {"AB", "1"}, {"ab ", "1"}}));
}

TEST(GroupedSummaryTest, SumAverageAndCountOverMixedCells) {
  // One group each: numbers, text-only, 10/x/20, empties, numbers as text, booleans.
  Block records = MakeBlock({
      {T("num"), N(10), N(10), N(10)},
      {T("num"), N(20), N(20), N(20)},
      {T("txt"), T("x"), T("x"), T("x")},
      {T("txt"), T("y"), T("y"), E()},
      {T("mix"), N(10), N(10), N(10)},
      {T("mix"), T("x"), T("x"), T("x")},
      {T("mix"), N(20), N(20), N(20)},
      {T("emp"), E(), E(), E()},
      {T("emp"), E(), E(), E()},
      {T("str"), T(" 5 "), T(" 5 "), T("5")},
      {T("str"), T("1,000"), T("1,000"), T("x")},
      {T("bool"), Value::Boolean(true), Value::Boolean(true), Value::Boolean(false)},
  });
  auto fields = Fields({{"k", "分类字段"}, {"和", "求和"}, {"均", "平均值"}, {"数", "计数"}});
  auto s = BuildGroupedSummary(records, fields, false);
  // The average divides by the number of records, whatever their cells hold: "mix" gives (10 + 20)
  // / 3 = 10 and "str" gives (5 + 1000) / 2 = 502.5. A sum without a number stays empty while its
  // average shows 0. The cross-tab averages differently.
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"num", "30", "15", "2"},
                                    {"txt", "", "0", "2"},     // text only: empty sum, average 0
                                    {"mix", "30", "10", "3"},  // the text counts in the divisor
                                    {"emp", "", "0", "2"},     // empty cells are counted
                                    {"str", "1005", "502.5", "2"},
                                    {"bool", "", "0", "1"}}));  // a boolean is not a number
}

TEST(GroupedSummaryTest, MinimumAndMaximumStartFromTheFirstNumber) {
  Block records = MakeBlock({
      {T("a"), T("x"), T("x"), T("r1")},  // no number yet: stays empty
      {T("a"), N(5), N(5), T("r2")},
      {T("a"), N(-3), N(-3), T("r3")},
      {T("a"), N(9), N(9), T("r4")},
      {T("a"), N(7), N(7), T("r5")},
      {T("b"), T("x"), Value::Boolean(true), T("s1")},
      {T("c"), N(4), N(4), T("t1")},
      {T("c"), E(), E(), T("t2")},  // an empty cell takes part as 0
  });
  // Trace of group "a": r1 supplies the display value at first, r2 sets both extremes to 5, r3
  // lowers the minimum to -3, r4 raises the maximum to 9, and r5 with 7 changes nothing, so r4
  // remains. Group "b" meets no number and keeps s1.
  auto fields = Fields({{"k", "分类字段"}, {"小", "最小值"}, {"大", "最大值"}, {"名", "显示字段"}});
  auto s = BuildGroupedSummary(records, fields, false);
  // The display field follows the record that last set a new minimum or maximum.
  EXPECT_EQ(TextsOf(s.rows),
            (Texts{{"a", "-3", "9", "r4"}, {"b", "", "", "s1"}, {"c", "0", "4", "t2"}}));
}

TEST(GroupedSummaryTest, MinimumKeepsTheKindOfItsValue) {
  Block records = MakeBlock(
      {{T("a"), Value::Currency(45000)}, {T("a"), Value::Currency(44000)}, {T("b"), T(" 8 ")}});
  auto s = BuildGroupedSummary(records, Fields({{"k", "分类字段"}, {"d", "最小值"}}), false);
  // The winning cell is shown as it was, so the result is Currency and not a plain number of the
  // same size.
  EXPECT_EQ(s.rows(1, 2), Value::Currency(44000));
  EXPECT_EQ(s.rows(2, 2), N(8));  // a text read as a number shows as that number
}

TEST(GroupedSummaryTest, DatesAreNotNumericValues) {
  // A date in a value column is skipped as a text is: it adds nothing and never becomes a
  // minimum or maximum; counting still counts its record.
  Block records = MakeBlock({{T("a"), Value::Date(45000), Value::Date(45000)},
                             {T("a"), N(5), N(5)},
                             {T("b"), Value::Date(44000), Value::Date(44000)}});
  for (const char* role : {"求和", "最小值", "最大值", "平均值", "计数"}) {
    SCOPED_TRACE(role);
    auto s = BuildGroupedSummary(records, Fields({{"k", "分类字段"}, {"v", role}, {"w", "最小值"}}),
                                 false);
    // Held as a std::string so that the comparisons below test the characters; == between two char
    // pointers would compare addresses.
    const std::string r = role;
    // Group "a" has a date and a 5. Counting sees 2 records, and the average is 5 / 2 = 2.5
    // because the date's record stays in the divisor; sum, minimum and maximum see the 5 alone.
    const Value a = r == "计数" ? N(2) : r == "平均值" ? N(2.5) : N(5);
    // Group "b" holds nothing but a date: its record is counted, its average is 0, and the
    // remaining roles leave the cell empty.
    const Value b = r == "计数" ? N(1) : r == "平均值" ? N(0) : Value();
    EXPECT_EQ(s.rows(1, 2), a);
    EXPECT_EQ(s.rows(2, 2), b);
    EXPECT_EQ(s.rows(1, 3), N(5));
    EXPECT_EQ(s.rows(2, 3), Value());
  }
}

// Had the text "001" become a number, its leading zeros would be lost. With no minimum or maximum
// field the display column keeps the first record's value, T("007"). In the detail result rows 1
// and 2 are the records and row 3 is the subtotal, which shows the key.
TEST(GroupedSummaryTest, ValuesCopiedFromCellsKeepTheirKind) {
  Block records = MakeBlock({{T("001"), T("007"), N(1)}, {T("001"), N(7), N(2)}});
  auto fields = Fields({{"k", "分类字段"}, {"d", "显示字段"}, {"n", "求和"}});
  auto plain = BuildGroupedSummary(records, fields, false);
  EXPECT_EQ(plain.rows(1, 1), T("001"));
  EXPECT_EQ(plain.rows(1, 2), T("007"));
  auto detail = BuildGroupedSummary(records, fields, true);
  EXPECT_EQ(detail.rows(1, 2), T("007"));
  EXPECT_EQ(detail.rows(2, 2), N(7));
  EXPECT_EQ(detail.rows(3, 1), T("001"));
}

TEST(GroupedSummaryTest, ErrorValueInAGroupingCellGroupsByItsText) {
  Block records = MakeBlock(
      {{Value::Error(ErrorCode::NA), N(1)}, {T("a"), N(2)}, {Value::Error(ErrorCode::NA), N(4)}});
  auto s = BuildGroupedSummary(records, Fields({{"k", "分类字段"}, {"n", "求和"}}), false);
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"#N/A", "5"}, {"a", "2"}}));
  // The text comparison above would also accept T("#N/A"); this one makes sure that the cell is
  // still an error value.
  EXPECT_EQ(s.rows(1, 1), Value::Error(ErrorCode::NA));
}

// Records without a key are neither dropped nor joined to a neighbour: they add up to 1 + 4 = 5,
// and their group comes first because record 1 belongs to it.
TEST(GroupedSummaryTest, EmptyGroupingCellsFormTheirOwnGroup) {
  Block records = MakeBlock({{E(), N(1)}, {T("a"), N(2)}, {E(), N(4)}});
  auto s = BuildGroupedSummary(records, Fields({{"k", "分类字段"}, {"n", "求和"}}), false);
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"", "5"}, {"a", "2"}}));
}

// Records 1, 3 and 5 are pulled together ahead of 2 and 4, keeping their order within the group.
// Record rows show the original cell of the counted column, even the text "x"; the counts 3, 2 and
// 5 appear in the total rows.
TEST(GroupedSummaryTest, DetailGathersInterleavedGroupsInSheetOrder) {
  Block records = MakeBlock({{T("A"), N(1), T("r1")},
                             {T("B"), N(2), T("r2")},
                             {T("A"), N(3), T("r3")},
                             {T("B"), T("x"), T("r4")},
                             {T("A"), N(5), T("r5")}});
  auto fields = Fields({{"k", "分类字段"}, {"n", "计数"}, {"t", ""}});
  auto s = BuildGroupedSummary(records, fields, true);
  // Five records, two subtotals and one grand total.
  ASSERT_EQ(s.rows.rows(), 5 + 2 + 1);
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"A", "1", "r1"},
                                    {"A", "3", "r3"},
                                    {"A", "5", "r5"},
                                    {"A", "3", ""},
                                    {"B", "2", "r2"},
                                    {"B", "x", "r4"},
                                    {"B", "2", ""},
                                    {"", "5", ""}}));
}

// Cutting affects grouping and the subtotal's key, not the records: both names are listed in full
// above the shared subtotal 1 + 2 = 3.
TEST(GroupedSummaryTest, DetailRecordsAreWholeWhileSubtotalsShowTheCutKey) {
  Block records = MakeBlock({{T("一部甲"), N(1)}, {T("一部乙"), N(2)}});
  auto fields = Fields({{"部门", "分类字段"}, {"数", "求和"}});
  fields[0].leftChars = "2";
  auto s = BuildGroupedSummary(records, fields, true);
  EXPECT_EQ(TextsOf(s.rows), (Texts{{"一部甲", "1"}, {"一部乙", "2"}, {"一部", "3"}, {"", "3"}}));
}

TEST(GroupedSummaryTest, GrandTotalOnlyForSumsAndCounts) {
  Block records =
      MakeBlock({{T("a"), T("x"), N(1), N(2), N(3)}, {T("b"), T("y"), N(4), N(5), N(6)}});
  auto fields = Fields(
      {{"k", "分类字段"}, {"和", "求和"}, {"均", "平均值"}, {"小", "最小值"}, {"数", "计数"}});
  auto s = BuildGroupedSummary(records, fields, true);
  // The text-only sum column has no total; average and minimum have none by design.
  EXPECT_EQ(TextsOf(s.rows).back(), (std::vector<std::string>{"", "", "", "", "2"}));
}

// With detail requested, even the grand total row is left out when there is nothing to total.
TEST(GroupedSummaryTest, NoRecordsGiveNoRowsEvenWithDetail) {
  Block none(0, 3);
  auto fields = Fields({{"k", "分类字段"}, {"n", "求和"}, {"l", "显示小计"}});
  EXPECT_EQ(BuildGroupedSummary(none, fields, false).rows.rows(), 0);
  EXPECT_EQ(BuildGroupedSummary(none, fields, true).rows.rows(), 0);
}

// The refusal of a negative count must reach the caller of the builder and not be replaced by the
// fallback for missing counts.
TEST(GroupedSummaryTest, NegativeCharacterCountIsRefused) {
  Block records = MakeBlock({{T("a"), N(1)}});
  auto fields = Fields({{"k", "分类字段"}, {"n", "求和"}});
  fields[0].leftChars = "-2";
  EXPECT_THROW(BuildGroupedSummary(records, fields, false), HostError);
}

// 70000 records exceed 65536, the number of values 16 bits can hold, so a narrow record or row
// index would wrap. Keys run from 0 to 39999; records 40001 to 70000 repeat the keys 1 to 30000.
TEST(GroupedSummaryTest, ManyRecordsAndGroupsPastSixteenBits) {
  const int count = 70000;
  Block records(count, 2);
  for (int r = 1; r <= count; ++r) {
    records(r, 1) = N(r % 40000);
    records(r, 2) = N(1);
  }
  auto fields = Fields({{"k", "分类字段"}, {"n", "求和"}});
  auto s = BuildGroupedSummary(records, fields, true);
  EXPECT_EQ(s.groups, 40000);
  EXPECT_EQ(s.rows.rows(), count + 40000 + 1);
  EXPECT_EQ(s.rows(s.rows.rows(), 2), N(count));
  // Group 1 holds records 1 and 40001.
  EXPECT_EQ(s.rows(3, 2), N(2));
}

// ------------------------------------------------------------------ cross-tab

TEST(CrossTabTest, WorkedExample) {
  // The arguments 65536 and 256 are the row and column limits for the result. A column key is
  // written once, above the first of its value columns, and the row below names field and role. 二部
  // has no record for 2月, so both cells are empty, the count included.
  Block records = MakeBlock({{T("一部"), T("1月"), N(100), N(2)},
                             {T("二部"), T("1月"), N(50), N(1)},
                             {T("一部"), T("2月"), N(30), N(5)}});
  auto fields =
      Fields({{"部门", "分类字段"}, {"月份", "列字段"}, {"金额", "求和"}, {"数量", "计数"}});
  CrossTab t = BuildCrossTabTable(records, fields, 65536, 256);
  EXPECT_EQ(t.rowKeys, 2);
  EXPECT_EQ(t.columnKeys, 2);
  EXPECT_EQ(TextsOf(t.table),
            (Texts{{"部门", "1月", "", "2月", ""},
                   {"汇总方式=>", "金额 求和", "数量 计数", "金额 求和", "数量 计数"},
                   {"一部", "100", "1", "30", "1"},
                   {"二部", "50", "1", "", ""}}));
}

// Each column field gets a heading row of its own, and the column key is the pair: 2023/1月 and
// 2024/1月 stay apart although their month is equal. The row field's name stands in the first
// heading row alone.
TEST(CrossTabTest, TwoColumnFieldsMakeTwoHeadingRows) {
  Block records = MakeBlock({{T("一部"), T("2023"), T("1月"), N(1)},
                             {T("一部"), T("2024"), T("1月"), N(2)},
                             {T("二部"), T("2023"), T("1月"), N(4)}});
  auto fields =
      Fields({{"部门", "分类字段"}, {"年", "列字段"}, {"月", "列字段"}, {"金额", "求和"}});
  CrossTab t = BuildCrossTabTable(records, fields, 65536, 256);
  EXPECT_EQ(TextsOf(t.table), (Texts{{"部门", "2023", "2024"},
                                     {"", "1月", "1月"},
                                     {"汇总方式=>", "金额 求和", "金额 求和"},
                                     {"一部", "1", "2"},
                                     {"二部", "4", ""}}));
}

// Here the divisor leaves texts out: 空 gives (10 + 0 + 20) / 3 = 10, but 文 gives 30 / 2 = 15, and
// 只 without a number stays empty. The grouped summary would show 10 and 0 for the last two, so the
// two averages must not share one rule.
TEST(CrossTabTest, AveragesCountEmptyCellsAndSkipTexts) {
  Block records = MakeBlock({{T("空"), T("c"), N(10)},
                             {T("空"), T("c"), E()},
                             {T("空"), T("c"), N(20)},
                             {T("文"), T("c"), N(10)},
                             {T("文"), T("c"), T("x")},
                             {T("文"), T("c"), N(20)},
                             {T("只"), T("c"), T("x")},
                             {T("只"), T("c"), T("y")}});
  auto fields = Fields({{"k", "分类字段"}, {"c", "列字段"}, {"v", "平均值"}});
  CrossTab t = BuildCrossTabTable(records, fields, 65536, 256);
  EXPECT_EQ(
      TextsOf(t.table),
      (Texts{{"k", "c"}, {"汇总方式=>", "v 平均值"}, {"空", "10"}, {"文", "15"}, {"只", ""}}));
}

// The date stays out of the divisor too, so the average for "a" is 4 / 1 = 4, where the grouped
// summary would give 2. Counting still includes the date's record.
TEST(CrossTabTest, DatesAreNotNumericValues) {
  const Value date = Value::Date(45000);
  Block records = MakeBlock({{T("a"), T("c"), date, date, date, date, date},
                             {T("a"), T("c"), N(4), N(4), N(4), N(4), N(4)},
                             {T("b"), T("c"), date, date, date, date, date}});
  auto fields = Fields({{"k", "分类字段"},
                        {"c", "列字段"},
                        {"小", "最小值"},
                        {"大", "最大值"},
                        {"和", "求和"},
                        {"均", "平均值"},
                        {"数", "计数"}});
  CrossTab t = BuildCrossTabTable(records, fields, 65536, 256);
  EXPECT_EQ(TextsOf(t.table),
            (Texts{{"k", "c", "", "", "", ""},
                   {"汇总方式=>", "小 最小值", "大 最大值", "和 求和", "均 平均值", "数 计数"},
                   {"a", "4", "4", "4", "4", "2"},
                   {"b", "", "", "", "", "1"}}));
}

// For "a" the text is skipped and 5 - 2 = 3 is the sum, while the count takes in text, empty cell
// and boolean alike. For "b" the empty cell enters the minimum as 0, yet an empty cell and the
// text "1,5" leave the sum empty.
TEST(CrossTabTest, CountSumMinMaxPerCell) {
  Block records = MakeBlock({{T("a"), T("c"), T("x"), T("x"), T("x"), T("x")},
                             {T("a"), T("c"), N(5), N(5), N(5), E()},
                             {T("a"), T("c"), N(-2), N(-2), N(-2), Value::Boolean(true)},
                             {T("b"), T("c"), E(), E(), E(), N(1)},
                             {T("b"), T("c"), N(3), N(3), T("1,5"), T("x")}});
  auto fields = Fields({{"k", "分类字段"},
                        {"c", "列字段"},
                        {"小", "最小值"},
                        {"大", "最大值"},
                        {"和", "求和"},
                        {"数", "计数"}});
  CrossTab t = BuildCrossTabTable(records, fields, 65536, 256);
  EXPECT_EQ(TextsOf(t.table), (Texts{{"k", "c", "", "", ""},
                                     {"汇总方式=>", "小 最小值", "大 最大值", "和 求和", "数 计数"},
                                     {"a", "-2", "5", "3", "3"},
                                     {"b", "0", "3", "", "2"}}));
}

// In a grouped summary the count "2" would merge both keys into 一部; the cross-tab keeps them
// whole. The display and label fields get no column of their own.
TEST(CrossTabTest, CharacterCountsAndOtherRolesAreIgnored) {
  Block records = MakeBlock(
      {{T("一部甲"), T("c"), N(1), T("d"), T("e")}, {T("一部乙"), T("c"), N(2), T("d"), T("e")}});
  auto fields = Fields({{"部门", "分类字段"},
                        {"c", "列字段"},
                        {"n", "求和"},
                        {"显", "显示字段"},
                        {"计", "显示小计"}});
  fields[0].leftChars = "2";
  CrossTab t = BuildCrossTabTable(records, fields, 65536, 256);
  EXPECT_EQ(TextsOf(t.table),
            (Texts{{"部门", "c"}, {"汇总方式=>", "n 求和"}, {"一部甲", "1"}, {"一部乙", "2"}}));
}

// There is no key column to hold the corner text, so it overwrites the label of the first value
// column. The records share a single row, where c1 adds up to 1 + 4 = 5.
TEST(CrossTabTest, WithoutRowFieldTheCornerReplacesTheFirstLabel) {
  Block records = MakeBlock({{T("c1"), N(1)}, {T("c2"), N(2)}, {T("c1"), N(4)}});
  auto fields = Fields({{"c", "列字段"}, {"n", "求和"}});
  CrossTab t = BuildCrossTabTable(records, fields, 65536, 256);
  EXPECT_EQ(TextsOf(t.table), (Texts{{"c1", "c2"}, {"汇总方式=>", "n 求和"}, {"5", "2"}}));
}

TEST(CrossTabTest, HeadingsHoldTheLastRecordOfEachKey) {
  // 1 and "1" have the same text form and so form one key; the last record's value is shown.
  Block records = MakeBlock({{N(1), N(2), N(1)}, {T("1"), T("2"), N(1)}});
  auto fields = Fields({{"r", "分类字段"}, {"c", "列字段"}, {"n", "计数"}});
  CrossTab t = BuildCrossTabTable(records, fields, 65536, 256);
  EXPECT_EQ(t.rowKeys, 1);
  // Row 3 is the first data row, below one heading row and the row of labels. Direct comparison is
  // needed, since N(1) would give the same text.
  EXPECT_EQ(t.table(3, 1), T("1"));
  EXPECT_EQ(t.table(1, 2), T("2"));
  EXPECT_EQ(t.table(3, 2), N(2));
}

// A display field does not count as a value field. The check can be called by itself, and the
// builder refuses the same list too.
TEST(CrossTabTest, NoValueFieldIsRefused) {
  Block records = MakeBlock({{T("a"), T("c"), N(1)}});
  auto fields = Fields({{"r", "分类字段"}, {"c", "列字段"}, {"d", "显示字段"}});
  EXPECT_THROW(CheckCrossTabFields(fields), HostError);
  EXPECT_THROW(BuildCrossTabTable(records, fields, 65536, 256), HostError);
}

TEST(CrossTabTest, AsManyColumnKeysAsFitTheSheet) {
  auto fields = Fields({{"r", "分类字段"}, {"c", "列字段"}, {"a", "求和"}, {"b", "计数"}});
  // Each record brings a new column key while the row key stays the same, so the width grows by
  // two columns per key and the height does not. Column 4 is left empty, which is enough for
  // counting.
  auto make = [](int keys) {
    Block records(keys, 4);
    for (int i = 1; i <= keys; ++i) {
      records(i, 1) = T("r");
      records(i, 2) = N(i);
      records(i, 3) = N(i);
    }
    return records;
  };
  // 1 + 2 x 127 = 255 columns fit; 1 + 2 x 128 = 257 do not.
  CrossTab t = BuildCrossTabTable(make(127), fields, 65536, 256);
  EXPECT_EQ(t.columnKeys, 127);
  EXPECT_EQ(t.table.cols(), 255);
  // Key 127 starts at column 1 + 2 x 126 + 1 = 254 with its sum; its count fills column 255.
  EXPECT_EQ(t.table(3, 254), N(127));
  try {
    BuildCrossTabTable(make(128), fields, 65536, 256);
    ADD_FAILURE() << "a result of 257 columns was accepted";
  } catch (const HostError& e) {
    // The message must state the width that was needed.
    EXPECT_NE(std::string(e.what()).find("257"), std::string::npos) << e.what();
  }
}

// One heading row, one row of labels and three row keys make 5 rows: a limit of 5 is just met, a
// limit of 4 is exceeded.
TEST(CrossTabTest, TooManyRowsAreRefused) {
  Block records =
      MakeBlock({{T("a"), T("c"), N(1)}, {T("b"), T("c"), N(1)}, {T("c"), T("c"), N(1)}});
  auto fields = Fields({{"r", "分类字段"}, {"c", "列字段"}, {"n", "求和"}});
  EXPECT_NO_THROW(BuildCrossTabTable(records, fields, 5, 256));
  EXPECT_THROW(BuildCrossTabTable(records, fields, 4, 256), HostError);
}

// Without records there are no column keys, so the table shrinks to the key column with its two
// heading cells; this is not treated as an error.
TEST(CrossTabTest, NoRecordsGiveTheHeadingsOnly) {
  auto fields = Fields({{"r", "分类字段"}, {"c", "列字段"}, {"n", "求和"}});
  CrossTab t = BuildCrossTabTable(Block(0, 3), fields, 65536, 256);
  EXPECT_EQ(TextsOf(t.table), (Texts{{"r"}, {"汇总方式=>"}}));
}

}  // namespace
}  // namespace sp::summary
