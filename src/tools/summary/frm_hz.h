#pragma once
// frmHZ: the classified summary window. The user picks the header row, gives fields their roles
// (grouping, sum, count, maximum, minimum, average, column field, display, subtotal label) and
// runs a grouped summary or, when a column field is chosen, a cross-tab onto 【分类汇总结果】.

#include <optional>
#include <string>
#include <vector>

#include "host/window_system.h"
#include "host/workbook.h"
#include "tools/summary/summary_engine.h"

namespace sp::tools {

inline constexpr const char* kSummarySheetName = "【分类汇总结果】";

// One field of the header row; also one row of the field list.
struct SummaryFieldEntry {
  int columnNo = 0;
  Value fieldName;
  std::string role;
  std::string leftChars;
};

class frmHZ : public ToolWindow {
 public:
  explicit frmHZ(Application& app);

  // Window state.
  const WorksheetPtr& SourceSheet() const { return sourceSheet_; }
  int SheetRowCount() const { return sheetRowCount_; }
  const std::vector<SummaryFieldEntry>& FieldTable() const { return fieldTable_; }
  const Block& DataBlock() const { return dataBlock_; }

  // The header row in the header-row box when it names a row of the sheet.
  std::optional<int> HeaderRow() const;

 protected:
  void OnLoad() override;
  void OnUnload() override;

 private:
  void HeaderRowChanged();
  void RoleChanged();
  void FieldClicked();
  void AssignRole(int listRow);
  void OkClicked();
  void RunGroupedSummary();
  void BuildCrossTab();

  // What both runs read from the sheet: the header row, the fields of columns 1..lastCol and
  // the records under the header row down to the last used row of column 1 and of the columns
  // with `keyRole`.
  struct RunInput {
    int hdr = 1;
    std::vector<summary::SummaryField> fields;
    Block records;
  };
  RunInput CheckRunSettings() const;
  void ReadRecords(RunInput& in, const char* keyRole);

  // In the order of the window's layout.
  Label& label4_;
  ListBox& listBox1_;
  Frame& frame1_;
  Label& label1_;
  ComboBox& comboBox1_;
  CheckBox& checkBox2_;
  Label& label2_;
  ComboBox& comboBox2_;
  Label& label3_;
  TextBox& textBox2_;
  Label& label5_;
  CommandButton& okButton_;
  CommandButton& cancelButton_;

  WorksheetPtr sourceSheet_;
  int sheetRowCount_ = 0;
  std::vector<SummaryFieldEntry> fieldTable_;
  Block dataBlock_;
};

}  // namespace sp::tools
