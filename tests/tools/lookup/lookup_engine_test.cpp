/*
 * Exercises the lookup from field roles to finished table. Role texts become condition numbers and
 * counts, these become column lists counted from 1, and LookupTable uses the lists to compare a
 * key from each searched record with a key from each selected row. Matching result values are
 * joined with ♀ in record order, and FindOverlongResult then looks for joined texts that exceed a
 * cell's limit. The two key builders differ on purpose-built cases with leading empty values, so
 * changing one side alone changes which rows meet.
 */
#include "tools/lookup/lookup_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/blocks.h"

namespace sp::lookup {
namespace {

Value N(double d) { return Value::Number(d); }
Value T(const std::string& s) { return Value::Text(s); }
// A default-built Value is the empty value, which is distinct from a text or a zero.
const Value E;

Block Rows(const std::vector<std::vector<Value>>& rows) { return test::BlockOf(rows); }

TEST(LookupRolesTest, ConditionNumbers) {
  struct Case {
    std::string role;
    int number;
    bool conditionLike;
  } cases[] = {
      {"查找条件1", 1, true},   {"查找条件5", 5, true},  {"查找条件6", 0, true},
      {"查找条件0", 0, true},   {"查找条件12", 0, true}, {"查找条件", 0, true},
      {"查找条件x", 0, true},   {"显示结果", 0, false},  {"", 0, false},
      {" 查找条件1", 0, false}, {"查找", 0, false},
  };
  // Only the prefix followed by exactly one digit from 1 to 5 yields a number, so 6, 12 and x all
  // give 0. IsConditionLike looks at the prefix alone and still accepts those three. A leading
  // space defeats both.
  for (const Case& c : cases) {
    EXPECT_EQ(ConditionNumber(c.role), c.number) << c.role;
    EXPECT_EQ(IsConditionLike(c.role), c.conditionLike) << c.role;
  }
  EXPECT_EQ(ConditionRole(3), "查找条件3");
}

// The expected flags agree with condSum being condCount * (condCount + 1) / 2. Conditions 1 and 3
// sum to 4 where two conditions need 3, so they are not contiguous, while no conditions at all
// count as contiguous. A trailing space stops 显示结果 from counting as a result, yet it still counts
// as a role.
TEST(LookupRolesTest, Counts) {
  struct Case {
    std::vector<std::string> roles;
    int roleCount, condCount, condSum, resultCount;
    bool contiguous;
  } cases[] = {
      {{}, 0, 0, 0, 0, true},
      {{"", "", ""}, 0, 0, 0, 0, true},
      {{"查找条件1", "显示结果", ""}, 2, 1, 1, 1, true},
      {{"显示结果", "查找条件2", "查找条件1", "显示结果"}, 4, 2, 3, 2, true},
      {{"查找条件1", "查找条件3", "显示结果"}, 3, 2, 4, 1, false},
      {{"查找条件2", "查找条件3", "显示结果"}, 3, 2, 5, 1, false},
      {{"查找条件1", "查找条件2", "查找条件3", "查找条件4", "查找条件5"}, 5, 5, 15, 0, true},
      // A typed role counts as a role; its last character gives its number.
      {{"查找条件1", "其他", "查找条件x"}, 3, 2, 1, 0, false},
      {{"查找条件9", "显示结果 "}, 2, 1, 9, 0, false},
  };
  for (const Case& c : cases) {
    RoleCounts n = CountRoles(c.roles);
    EXPECT_EQ(n.roleCount, c.roleCount);
    EXPECT_EQ(n.condCount, c.condCount);
    EXPECT_EQ(n.condSum, c.condSum);
    EXPECT_EQ(n.resultCount, c.resultCount);
    EXPECT_EQ(n.Contiguous(), c.contiguous);
  }
}

TEST(LookupRolesTest, ColumnsFollowConditionNumbersAndFieldOrder) {
  // The second argument is the number of conditions to place. Condition 1 sits in field 4 and
  // condition 2 in field 2, so the list is {4, 2}: ordered by condition number, not by field.
  // Results keep field order instead.
  LookupColumns c = ColumnsFromRoles({"显示结果", "查找条件2", "", "查找条件1", "显示结果"}, 2);
  EXPECT_EQ(c.conditions, (std::vector<int>{4, 2}));
  EXPECT_EQ(c.results, (std::vector<int>{1, 5}));
  // A counted condition that no field holds exactly reads as empty.
  LookupColumns gap = ColumnsFromRoles({"查找条件1", "查找条件x", "显示结果"}, 2);
  // Column 0 stands for a condition without a field. SearchedKey reads it as an empty value and
  // still adds its separator.
  EXPECT_EQ(gap.conditions, (std::vector<int>{1, 0}));
}

TEST(LookupKeysTest, SearchedSide) {
  Block b = Rows({{T("a"), T("b"), N(123), E, Value::Error(ErrorCode::NA), Value::Currency(5),
                   Value::Date(45296)}});
  // One condition: the value itself, kind kept.
  EXPECT_EQ(SearchedKey(b, 1, {3}), N(123));
  EXPECT_EQ(SearchedKey(b, 1, {1}), T("a"));
  EXPECT_EQ(SearchedKey(b, 1, {4}), E);
  EXPECT_EQ(SearchedKey(b, 1, {5}), Value::Error(ErrorCode::NA));
  EXPECT_EQ(SearchedKey(b, 1, {6}), N(5));  // currency is the plain number
  EXPECT_EQ(SearchedKey(b, 1, {7}), Value::Date(45296));
  // Several: text forms joined between neighbours, empty values keeping their separator.
  EXPECT_EQ(SearchedKey(b, 1, {1, 2}), T("a♀b"));
  // The leading separator stays here, whereas SelectedKey turns the same pair into plain "b".
  EXPECT_EQ(SearchedKey(b, 1, {4, 2}), T("♀b"));
  EXPECT_EQ(SearchedKey(b, 1, {1, 4}), T("a♀"));
  EXPECT_EQ(SearchedKey(b, 1, {4, 4, 4}), T("♀♀"));
  EXPECT_EQ(SearchedKey(b, 1, {3, 5, 6, 7, 1}), T("123♀#N/A♀5♀2024/1/5♀a"));
  EXPECT_EQ(SearchedKey(b, 1, {1, 0}), T("a♀"));  // a condition held by no field
}

// A single cell is its own key and keeps its kind, with currency reduced to a plain number.
// Several cells are joined as text, but nothing is written until the first non-empty one. After
// that each cell adds a separator even when it is empty, so (a, empty, c) gives a♀♀c, and a row of
// empty cells gives the empty value.
TEST(LookupKeysTest, SelectedSide) {
  struct Case {
    Block row;
    Value key;
  } cases[] = {
      {Rows({{N(123)}}), N(123)},
      {Rows({{T("123")}}), T("123")},
      {Rows({{E}}), E},
      {Rows({{Value::Currency(7)}}), N(7)},
      {Rows({{Value::Error(ErrorCode::NA)}}), Value::Error(ErrorCode::NA)},
      {Rows({{T("a"), T("b")}}), T("a♀b")},
      {Rows({{N(123), T("x")}}), T("123♀x")},
      {Rows({{E, T("b")}}), T("b")},  // leading empty cells are dropped
      {Rows({{T(""), T("b")}}), T("b")},
      {Rows({{E, E, T("c")}}), T("c")},
      {Rows({{T("a"), E}}), T("a♀")},
      {Rows({{T("a"), E, T("c")}}), T("a♀♀c")},
      {Rows({{E, E}}), E},
      {Rows({{T("x"), Value::Error(ErrorCode::Div0)}}), T("x♀#DIV/0!")},
      {Rows({{Value::Boolean(true), N(0.5)}}), T("TRUE♀0.5")},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectedKey(c.row, 1), c.key) << TextForm(c.key);
}

TEST(LookupKeysTest, TextFormsAsTextFormGivesThem) {
  std::vector<Value> values = {E,
                               T(""),
                               T("abc"),
                               Value::Boolean(false),
                               Value::Error(ErrorCode::Name),
                               Value::Date(45296.5),
                               Value::Currency(-12.3456),
                               N(0),
                               N(-0.0),
                               N(1),
                               N(-1),
                               N(0.1 + 0.2),
                               N(1e15),
                               N(1e15 - 1),
                               N(123456789012345678.0),
                               N(1e-5),
                               N(0.0001),
                               N(1.5e-7),
                               N(-2.5e300),
                               N(1.0 / 3),
                               N(2.0 / 3 * 1e10),
                               N(99999999999999.9),
                               N(999999999999999.4),
                               N(5e-324)};
  // A fixed seed makes the sequence the same on every run, so a failing value can be reproduced.
  // Unsigned 64-bit arithmetic wraps by definition, which the generator relies on.
  std::uint64_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves 53 bits, which a double holds exactly, and the division brings them into
    // the range from 0 up to but not including 1.
    double mantissa = static_cast<double>(x >> 11) / 9007199254740992.0;
    // Exponents run from -20 to 19, so the numbers cover both very small and very large text
    // forms.
    int exponent = static_cast<int>((x >> 3) % 40) - 20;
    values.push_back(N((i % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent)));
    // Adds amounts with at most two decimals, from 0 to 999999.99.
    values.push_back(N(static_cast<double>(x % 100000000) / 100.0));
  }
  for (const Value& v : values) {
    // Starting from a non-empty string shows that AppendTextForm adds to its target and does not
    // overwrite it.
    std::string s = "pre";
    AppendTextForm(s, v);
    EXPECT_EQ(s, "pre" + TextForm(v));
  }
}

// One lookup over a small searched table: conditions in columns 1 and 2, results in 3 and 4.
struct LookupCase {
  const char* name;
  Block search;
  // Columns of the searched block, listed in the order their values join into the key. They need
  // not be neighbours: one case uses {1, 3} with result column 2.
  std::vector<int> conditions;
  std::vector<int> results;
  Block keys;
  // The selected key columns come first, unchanged, followed by one column for each entry of
  // results.
  Block expected;
};

TEST(LookupTableTest, Cases) {
  const Value na = Value::Error(ErrorCode::NA);
  // With one condition the values are compared with their kinds, so the number 123 misses the text
  // 123. With two, both sides are joined to 123♀a and meet. The pair (empty, b) becomes ♀b on the
  // searched side but b on the selected side and finds nothing, while (a, empty) is a♀ on both
  // sides and matches.
  LookupCase cases[] = {
      {"no match leaves the results empty",
       Rows({{T("a"), N(1)}}),
       {1},
       {2},
       Rows({{T("b")}}),
       Rows({{T("b"), E}})},
      {"three matches are joined, one match keeps its number",
       Rows({{T("k"), N(10)}, {T("j"), N(10)}, {T("k"), N(20)}, {T("k"), N(30)}}),
       {1},
       {2},
       Rows({{T("k")}, {T("j")}}),
       Rows({{T("k"), T("10♀20♀30")}, {T("j"), N(10)}})},
      {"an empty first value is replaced, an empty later one leaves its separator",
       Rows({{T("k"), E}, {T("k"), T("x")}, {T("m"), T("x")}, {T("m"), E}}),
       {1},
       {2},
       Rows({{T("k")}, {T("m")}}),
       Rows({{T("k"), T("x")}, {T("m"), T("x♀")}})},
      {"one condition: the number 123 is not the text 123",
       Rows({{T("123"), T("t")}, {N(456), T("n")}}),
       {1},
       {2},
       Rows({{N(123)}, {T("123")}, {T("456")}, {N(456)}}),
       Rows({{N(123), E}, {T("123"), T("t")}, {T("456"), E}, {N(456), T("n")}})},
      {"two conditions: the number and the text are one key",
       Rows({{T("123"), T("a"), T("r")}}),
       {1, 2},
       {3},
       Rows({{N(123), T("a")}}),
       Rows({{N(123), T("a"), T("r")}})},
      {"(empty, b) does not find (empty, b), (a, empty) finds (a, empty)",
       Rows({{E, T("b"), T("r1")}, {T("a"), E, T("r2")}}),
       {1, 2},
       {3},
       Rows({{E, T("b")}, {T("a"), E}}),
       Rows({{E, T("b"), E}, {T("a"), E, T("r2")}})},
      {"letter case counts",
       Rows({{T("ABC"), N(1)}}),
       {1},
       {2},
       Rows({{T("abc")}, {T("ABC")}}),
       Rows({{T("abc"), E}, {T("ABC"), N(1)}})},
      {"a result column left of the keys",
       Rows({{N(7), T("k")}}),
       {2},
       {1},
       Rows({{T("k")}}),
       Rows({{T("k"), N(7)}})},
      {"a currency amount finds the plain number, a date not its serial number",
       Rows({{Value::Currency(5), T("c")}, {Value::Date(100), T("d")}}),
       {1},
       {2},
       Rows({{N(5)}, {N(100)}, {Value::Date(100)}}),
       Rows({{N(5), T("c")}, {N(100), E}, {Value::Date(100), T("d")}})},
      {"kinds are kept: the text 001 and a single error value",
       Rows({{T("001"), T("001")}, {T("e"), na}}),
       {1},
       {2},
       Rows({{T("001")}, {T("e")}}),
       Rows({{T("001"), T("001")}, {T("e"), na}})},
      {"error values join by their text form",
       Rows({{T("k"), na, T("x")}, {T("k"), N(1), T("y")}, {na, T("v"), T("z")}}),
       {1, 3},
       {2},
       Rows({{T("k"), T("x")}, {T("k"), T("y")}, {na, T("z")}}),
       Rows({{T("k"), T("x"), na}, {T("k"), T("y"), N(1)}, {na, T("z"), T("v")}})},
      {"joined values of several result fields",
       Rows({{T("k"), N(1), T("a")}, {T("k"), N(2.5), E}}),
       {1},
       {2, 3},
       Rows({{T("k")}}),
       Rows({{T("k"), T("1♀2.5"), T("a♀")}})},
      {"a repeated selected key is looked up every time",
       Rows({{T("k"), N(1)}}),
       {1},
       {2},
       Rows({{T("k")}, {T("k")}}),
       Rows({{T("k"), N(1)}, {T("k"), N(1)}})},
      {"empty selected cells find records with an empty condition",
       Rows({{E, N(9)}}),
       {1},
       {2},
       Rows({{E}}),
       Rows({{E, N(9)}})},
      {"no records: every result empty",
       Block(0, 2),
       {1},
       {2},
       Rows({{T("k")}}),
       Rows({{T("k"), E}})},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A lone match is passed on with its kind, and joining produces text only from the second
    // match on. As long as the collected value is empty the next one replaces it: empty then x
    // gives x, but x then empty gives x♀.
    Block out = LookupTable(c.search, c.keys, LookupColumns{c.conditions, c.results});
    // The sizes must agree before the loops run, because they index both blocks with the bounds of
    // the output.
    ASSERT_EQ(out.rows(), c.expected.rows());
    ASSERT_EQ(out.cols(), c.expected.cols());
    for (int r = 1; r <= out.rows(); ++r)
      for (int col = 1; col <= out.cols(); ++col)
        EXPECT_EQ(out(r, col), c.expected(r, col))
            << "cell " << r << "," << col << ": " << TextForm(out(r, col));
  }
}

// The joined text has 238894 digits and 49999 separators, 288893 characters in all. LookupTable
// has to return it whole, since the length limit is checked separately by FindOverlongResult.
TEST(LookupTableTest, ManyMatchesOfOneKeyJoinInRecordOrder) {
  const int n = 50000;
  Block search(n, 2);
  std::string expected;
  for (int r = 1; r <= n; ++r) {
    search(r, 1) = T("k");
    search(r, 2) = N(r);
    if (r > 1) expected += "♀";
    expected += std::to_string(r);
  }
  Block out = LookupTable(search, Rows({{T("k")}}), LookupColumns{{1}, {2}});
  EXPECT_EQ(out(1, 2), T(expected));
}

TEST(LookupTableTest, JoinedResultsLongerThanACellHoldsAreFound) {
  // The two lengths straddle the limit: 32767 characters fit in a cell and 32768 do not.
  const std::string longest(32767, 'x'), tooLong(32768, 'x');
  std::string chinese;
  // This character takes three bytes in UTF-8, so the text is 98301 bytes long and still fits. The
  // limit counts characters, not bytes.
  for (int i = 0; i < 32767; ++i) chinese += "甲";
  struct Case {
    const char* name;
    Block output;
    // Number of leading key columns to skip. Fields are counted after them, so with one key column
    // the third column is field 2.
    int keyCols;
    std::optional<OverlongResult> found;
  };
  const Case cases[] = {
      {"every text fits", Rows({{T("k"), T(longest), T(chinese)}}), 1, std::nullopt},
      {"the second field of the second row",
       Rows({{T("a"), T("x"), N(1)}, {T("b"), E, T(chinese + "甲")}}), 1,
       OverlongResult{2, 2, 32768}},
      {"a long key is not a result", Rows({{T(tooLong), T("k"), N(1)}}), 2, std::nullopt},
      {"the first one row by row", Rows({{T("a"), E, E}, {T("b"), T(tooLong), T(tooLong + "x")}}),
       1, OverlongResult{2, 1, 32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = FindOverlongResult(c.output, c.keyCols);
    ASSERT_EQ(found.has_value(), c.found.has_value());
    // Both sides are empty at this point, so there are no members to compare.
    if (!found) continue;
    EXPECT_EQ(found->row, c.found->row);
    EXPECT_EQ(found->field, c.found->field);
    EXPECT_EQ(found->chars, c.found->chars);
  }
}

// Accepts rows 1 to 65536 and gives no value for numbers outside that range or for text that is
// not a number. Surrounding spaces are ignored. Fractions round with ties to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4.
TEST(HeaderRowTest, Numbers) {
  struct Case {
    const char* text;
    std::optional<int> row;
  } cases[] = {
      {"1", 1},
      {"12", 12},
      {" 3 ", 3},
      {"40000", 40000},
      {"65536", 65536},
      {"65537", std::nullopt},
      {"0", std::nullopt},
      {"-2", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"2.5", 2},
      {"3.5", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderRowNumber(c.text), c.row) << c.text;
}

}  // namespace
}  // namespace sp::lookup
