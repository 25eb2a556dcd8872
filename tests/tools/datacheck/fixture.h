#pragma once
// A workbook with a headless window system for the data check command tests.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/style.h"
#include "host/window_system.h"
#include "host/workbook.h"

namespace sp {

// Readable values in failure messages.
inline void PrintTo(const Value& v, std::ostream* os) {
  static const char* const kinds[] = {"empty", "number",   "text", "boolean",
                                      "date",  "currency", "error"};
  *os << kinds[static_cast<int>(v.kind())];
  if (!v.IsEmpty()) *os << " " << TextForm(v);
}

}  // namespace sp

namespace sp::testing {

inline Value N(double d) { return Value::Number(d); }
inline Value T(std::string s) { return Value::Text(std::move(s)); }
inline Value E() { return Value(); }

class DataCheckTest : public ::testing::Test {
 protected:
  DataCheckTest() {
    app.SetWindows(&ws);
    book = app.NewWorkbook();
    sheet = app.ActiveWorksheet();
  }

  // Writes rows of values from `topLeft` on, each value with its kind.
  void Put(const std::string& topLeft, const std::vector<std::vector<Value>>& rows,
           const WorksheetPtr& on = nullptr) {
    const WorksheetPtr& s = on ? on : sheet;
    Range at = s->RangeAt(topLeft);
    for (size_t i = 0; i < rows.size(); ++i) {
      Block b(1, static_cast<int>(rows[i].size()));
      for (size_t j = 0; j < rows[i].size(); ++j) b(1, static_cast<int>(j) + 1) = rows[i][j];
      if (b.cols() > 0)
        at.Offset(static_cast<int>(i), 0).Resize(1, b.cols()).SetValues(b, WriteMode::AsIs);
    }
  }
  // One column of values from `top` down.
  void PutColumn(const std::string& top, const std::vector<Value>& values) {
    std::vector<std::vector<Value>> rows;
    for (const Value& v : values) rows.push_back({v});
    Put(top, rows);
  }
  void Select(const std::string& address) { sheet->RangeAt(address).Select(); }

  Value At(const std::string& address, const WorksheetPtr& on = nullptr) const {
    return (on ? on : sheet)->RangeAt(address).CellValue();
  }
  std::vector<Value> Column(const std::string& address, const WorksheetPtr& on = nullptr) const {
    Block b = (on ? on : sheet)->RangeAt(address).Values();
    std::vector<Value> out;
    for (int i = 1; i <= b.rows(); ++i) out.push_back(b(i, 1));
    return out;
  }
  int Fill(const std::string& address) const {
    return sheet->RangeAt(address).InteriorColorIndex();
  }
  // The fill colour of each cell of one column, top to bottom.
  std::vector<int> Fills(const std::string& address) const {
    Range r = sheet->RangeAt(address);
    std::vector<int> out;
    for (int i = 1; i <= r.RowsCount(); ++i) out.push_back(r.Cells(i, 1).InteriorColorIndex());
    return out;
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : ws.Messages()) out.push_back(m.text);
    return out;
  }
  // Expects exactly one message box: the text, the exclamation icon and the title.
  void ExpectOneMessage(const std::string& text) const {
    ASSERT_EQ(ws.Messages().size(), 1u) << "messages: " << ws.Messages().size();
    EXPECT_EQ(ws.Messages()[0].text, text);
    EXPECT_EQ(ws.Messages()[0].style, vbExclamation);
    EXPECT_EQ(ws.Messages()[0].title, "系统提示");
  }

  Application app;
  HeadlessWindowSystem ws;
  WorkbookPtr book;
  WorksheetPtr sheet;
};

constexpr int kNone = kColorIndexNone;

}  // namespace sp::testing
