// What the six data check commands share: the selection prologue and the error frame.

#include "fixture.h"
#include "tools/registry.h"

namespace sp::testing {
namespace {

struct Command {
  const char* name;
  void (*run)(Application&);
  bool twoAreas;
};

const Command kCommands[] = {
    {"CrossCheckAreas", &tools::CrossCheckAreas, true},
    {"FilterUniqueByRows", &tools::FilterUniqueByRows, false},
    {"FilterUniqueByColumns", &tools::FilterUniqueByColumns, false},
    {"MarkDuplicateRecords", &tools::MarkDuplicateRecords, false},
    {"ClearDuplicateData", &tools::ClearDuplicateData, false},
    {"FillDuplicateData", &tools::FillDuplicateData, false},
};

class EveryCommand : public DataCheckTest, public ::testing::WithParamInterface<Command> {
 protected:
  void SetUp() override {
    // Repeats, an empty row and a filter that hides rows 3 and 4.
    PutColumn("A1", {T("k"), T("a"), T("a"), E(), T("b")});
    PutColumn("C1", {T("a"), T("z")});
    sheet->SetAutoFilter(Rect{1, 1, 5, 1}, 1, "a");
    ASSERT_TRUE(sheet->FilterMode());
  }
  bool RowsHidden() const {
    for (int r = 1; r <= 5; ++r)
      if (sheet->RowProperties(r).hidden) return true;
    return false;
  }
  // The values and fills of A1:C5 as one text, to see that nothing changed.
  std::string Snapshot() const {
    std::string s;
    Block b = sheet->RangeAt("A1:C5").Values();
    for (int i = 1; i <= 5; ++i)
      for (int j = 1; j <= 3; ++j)
        s +=
            TextForm(b(i, j)) + "/" + std::to_string(sheet->Cells(i, j).InteriorColorIndex()) + ";";
    return s;
  }
  int SheetCount() const { return static_cast<int>(book->Sheets().size()); }
};

TEST_P(EveryCommand, StopsSilentlyWhenTheSelectionIsNotACellRange) {
  Select(GetParam().twoAreas ? "A1:A5,C1:C2" : "A1:A5");
  std::string before = Snapshot();
  book->SetNonRangeSelection("Picture");
  GetParam().run(app);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_TRUE(RowsHidden());  // the filter is left as it was
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(SheetCount(), 1);
}

TEST_P(EveryCommand, RefusesAWrongAreaCountAfterShowingFilteredRows) {
  Select(GetParam().twoAreas ? "A1:A5" : "A1:A5,C1:C2");
  std::string before = Snapshot();
  GetParam().run(app);
  ExpectOneMessage(GetParam().twoAreas ? "此功能只能对两个区域进行操作!"
                                       : "此功能只能对单个区域进行操作!");
  EXPECT_FALSE(RowsHidden());
  EXPECT_TRUE(sheet->AutoFilterRange().has_value());  // the filter itself stays
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(SheetCount(), 1);
}

TEST_P(EveryCommand, ShowsFilteredRowsAndWorksOnThemToo) {
  Select(GetParam().twoAreas ? "A1:A5,C1:C2" : "A1:A5");
  std::string before = Snapshot();
  GetParam().run(app);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_FALSE(RowsHidden());
  // Every command changes something on this data: a fill, a value or a new sheet.
  EXPECT_TRUE(Snapshot() != before || SheetCount() == 2);
}

TEST_P(EveryCommand, AChartSheetEndsTheRunThroughTheErrorFrame) {
  WorksheetPtr chart = book->AddSheet("Chart1", true);
  book->Activate(chart);
  std::string expected;
  try {
    app.ActiveWorksheet();
  } catch (const HostError& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  GetParam().run(app);
  ExpectOneMessage(expected);
}

TEST_P(EveryCommand, AProtectedSheetIsLeftAsItWas) {
  Select(GetParam().twoAreas ? "A1:A5,C1:C2" : "A1:A5");
  sheet->ShowAllData();
  std::string before = Snapshot();
  sheet->Protect();
  GetParam().run(app);
  if (std::string(GetParam().name).starts_with("FilterUnique")) {
    // Only reads the protected sheet: the result sheet is made as usual.
    EXPECT_TRUE(ws.Messages().empty());
    EXPECT_EQ(SheetCount(), 2);
    sheet->Unprotect();
    EXPECT_EQ(Snapshot(), before);
    return;
  }
  ASSERT_EQ(ws.Messages().size(), 1u);
  EXPECT_NE(ws.Messages()[0].text.find("工作表受保护"), std::string::npos);
  EXPECT_EQ(ws.Messages()[0].style, vbExclamation);
  EXPECT_EQ(ws.Messages()[0].title, "系统提示");
  sheet->Unprotect();
  EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(DataCheck, EveryCommand, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sp::testing
