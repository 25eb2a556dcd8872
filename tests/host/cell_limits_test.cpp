// Texts longer than a cell can hold are refused when they would be stored.

#include "host/cell_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "host/style.h"
#include "host/workbook.h"

namespace sp {
namespace {

// The count is in copies of s, not bytes: "甲" takes three bytes in UTF-8, so 32767 copies make
// 98,301 bytes but 32767 characters.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The expected result is 0 for a text that fits and otherwise its full character count, not the
// excess. The mixed cases add up to the limit and one past it: 20000 + 12767 = 32767 fits, 20000 +
// 12768 = 32768 does not.
TEST(CellLimits, TextsAreCountedInCharacters) {
  struct Case {
    std::string text;
    std::size_t overlong;
  } cases[] = {
      {"", 0},
      {std::string(32767, 'x'), 0},
      {std::string(32768, 'x'), 32768},
      {Repeat("甲", 32767), 0},  // 98,301 bytes
      {Repeat("甲", 32768), 32768},
      {Repeat("♀", 20000) + std::string(12767, 'x'), 0},
      {Repeat("♀", 20000) + std::string(12768, 'x'), 32768},
  };
  // A failure prints the size in bytes, since the texts are too long to show.
  for (const Case& c : cases) EXPECT_EQ(OverlongTextChars(c.text), c.overlong) << c.text.size();
}

// The length that counts is that of what the cell would hold after typing rules apply. Typed, a
// leading apostrophe is dropped, so 32768 characters become 32767 and fit; 40000 blanks before "1"
// become a number, which has no text length. Untyped, the same apostrophe counts as a character.
TEST(CellLimits, TheStoredFormDecides) {
  const std::string longest(32767, 'x');
  struct Case {
    const char* name;
    Value v;
    bool typed;
    std::size_t overlong;
  } cases[] = {
      {"as is", Value::Text(longest + "x"), false, 32768},
      {"typed", Value::Text(longest + "x"), true, 32768},
      {"the apostrophe is not stored", Value::Text("'" + longest), true, 0},
      {"the apostrophe kept as is", Value::Text("'" + longest), false, 32768},
      {"a number once typed", Value::Text(std::string(40000, ' ') + "1"), true, 0},
      {"not a text", Value::Number(1), true, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OverlongStoredChars(c.v, c.typed), c.overlong) << c.name;
}

// Members are initialised in the order declared, and the order matters: app must exist before it
// makes the book, and the book before its active worksheet is asked for.
class CellLimitsOnASheet : public ::testing::Test {
 protected:
  Application app;
  WorkbookPtr book = app.NewWorkbook();
  WorksheetPtr sheet = app.ActiveWorksheet();
};

TEST_F(CellLimitsOnASheet, AnOverlongTextIsRefusedNamingTheCellAndNothingIsWritten) {
  const std::string tooLong = Repeat("甲", 32768);
  // Filled once for all cases, so each refused write must leave the nine cells as they were for
  // the next case too.
  sheet->RangeAt("A1:C3").SetValue(Value::Text("旧"));
  struct Case {
    const char* name;
    std::function<void()> write;
    const char* cell;
  };
  const Case cases[] = {
      {"typed into one cell", [&] { sheet->RangeAt("B2").SetValue(Value::Text(tooLong)); }, "B2"},
      {"filled into a range",
       [&] { sheet->RangeAt("A1:C3").SetValue(Value::Text(tooLong), WriteMode::AsIs); }, "A1"},
      {"inside a block",
       [&] {
         Block b(3, 3);
         for (Value& v : b.data()) v = Value::Text("新");
         // Row 3, column 2 of a block placed at A1 is cell B3. The valid texts before it in the
         // block must not be written either.
         b(3, 2) = Value::Text(tooLong);
         sheet->RangeAt("A1:C3").SetValues(b, WriteMode::AsIs);
       },
       "B3"},
      {"inside a typed block",
       [&] {
         Block b(1, 2);
         // This entry is acceptable on its own, so the error has to name C1, the second cell, and
         // B1 must still keep its old text.
         b(1, 1) = Value::Text("1");
         b(1, 2) = Value::Text(tooLong);
         sheet->RangeAt("B1:C1").SetValues(b);
       },
       "C1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.write();
      ADD_FAILURE() << "not refused";
    } catch (const HostError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("Sheet1"), std::string::npos) << text;
      // The blanks on both sides keep a longer address, such as B21 for B2, from passing as a
      // match.
      EXPECT_NE(text.find(std::string(" ") + c.cell + " "), std::string::npos) << text;
      // The message gives both the length found, 32768, and the limit, 32767.
      EXPECT_NE(text.find("32768"), std::string::npos) << text;
      EXPECT_NE(text.find("32767"), std::string::npos) << text;
    }
    for (int r = 1; r <= 3; ++r)
      for (int col = 1; col <= 3; ++col)
        EXPECT_EQ(sheet->Get(r, col), Value::Text("旧")) << r << "," << col;
  }
}

TEST_F(CellLimitsOnASheet, TheLongestTextsFit) {
  const std::string chinese = Repeat("甲", 32767);
  sheet->RangeAt("A1").SetValue(Value::Text(chinese));
  // 32768 characters go in, but the typed apostrophe is not stored, which leaves exactly 32767.
  sheet->RangeAt("A2").SetValue(Value::Text("'" + std::string(32767, 'x')));
  Block b(1, 1);
  b(1, 1) = Value::Text(std::string(32767, 'y'));
  sheet->RangeAt("A3").SetValues(b, WriteMode::AsIs);
  EXPECT_EQ(sheet->Get(1, 1), Value::Text(chinese));
  EXPECT_EQ(sheet->Get(2, 1), Value::Text(std::string(32767, 'x')));
  EXPECT_EQ(CharCount(sheet->Get(3, 1).text()), 32767u);
}

// Widths from 0 to 255 are stored as given, -1 brings back the default width, and anything above
// 255 is refused rather than cut, even 255.5. NaN needs its own case because every ordering
// comparison with it is false, so a plain "greater than 255" test would let it through. The stored
// value of a refused case is not read.
TEST_F(CellLimitsOnASheet, ColumnWidthsStopAt255Characters) {
  struct Case {
    double width;
    bool refused;
    double stored;
  } cases[] = {
      {20, false, 20},         {255, false, 255},
      {0, false, 0},           {-1, false, kDefaultColumnWidth},
      {255.5, true, 0},        {300, true, 0},
      {std::nan(""), true, 0},
  };
  for (const Case& c : cases) {
    // Starting each case from 10 shows that a refusal leaves the width alone, whatever the case
    // before it stored.
    sheet->SetColumnWidth(2, 10);
    if (c.refused) {
      EXPECT_THROW(sheet->SetColumnWidth(2, c.width), HostError) << c.width;
      EXPECT_EQ(sheet->ColumnWidth(2), 10) << c.width;
    } else {
      sheet->SetColumnWidth(2, c.width);
      EXPECT_EQ(sheet->ColumnWidth(2), c.stored) << c.width;
    }
  }
  // AutoFit gives the widest entry its width, up to the largest width.
  sheet->RangeAt("A1").SetValue(Value::Text(std::string(300, 'x')));
  sheet->RangeAt("C1").SetValue(Value::Text(Repeat("甲", 127)));  // 254 columns wide
  sheet->RangeAt("D1").SetValue(Value::Text(Repeat("甲", 128)));
  // Unlike a width set directly, a fitted one is capped and not refused: 300 columns in A and 256
  // in D both end at 255. C needs 254 for its text and is expected to get 255.
  sheet->RangeAt("A1:D1").EntireColumn().AutoFit();
  EXPECT_EQ(sheet->ColumnWidth(1), 255);
  EXPECT_EQ(sheet->ColumnWidth(3), 255);
  EXPECT_EQ(sheet->ColumnWidth(4), 255);
}

}  // namespace
}  // namespace sp
