/*
 * Lists the cells of a chosen header row as fields, lets the user give each one a role, and writes
 * a grouped summary or a cross-tab of the records below to a result sheet. The shared state is
 * fieldTable_: a header row change rebuilds it, clicks and role changes edit it, and OK reads it.
 * Its entry k is both list row k and sheet column k + 1, so table and list must change together.
 * Both runs check the settings first, then read the records, hand them to the summary engine and
 * write the result.
 */
#include "tools/summary/frm_hz.h"

#include <algorithm>
#include <cmath>

#include "common/range_helpers.h"
#include "host/errors.h"
#include "tools/registry.h"

namespace sp::tools {

namespace {

using summary::Role;
using summary::RoleOf;

// The last used row of a column, searched upward from `fromRow`; a filled bottom cell counts.
int LastUsedRow(Worksheet& sheet, int fromRow, int col) {
  // The bottom cell is tested first because an upward End from a filled cell would leave it and
  // report a higher row.
  Range bottom = sheet.Cells(fromRow, col);
  if (!bottom.CellValue().IsEmpty()) return fromRow;
  return bottom.End(xlUp).Row();
}

// The last used column of a row, searched leftward from the sheet's last column.
int LastUsedColumn(Worksheet& sheet, int row) {
  Range right = sheet.Cells(row, kMaxCols);
  if (!right.CellValue().IsEmpty()) return kMaxCols;
  return right.End(xlToLeft).Column();
}

}  // namespace

frmHZ::frmHZ(Application& app)
    : ToolWindow(app, "frmHZ"),
      label4_(Add<Label>("Label4")),
      listBox1_(Add<ListBox>("ListBox1")),
      frame1_(Add<Frame>("Frame1")),
      label1_(Add<Label>("Label1")),
      comboBox1_(Add<ComboBox>("ComboBox1")),
      checkBox2_(Add<CheckBox>("CheckBox2")),
      label2_(Add<Label>("Label2")),
      comboBox2_(Add<ComboBox>("ComboBox2")),
      label3_(Add<Label>("Label3")),
      textBox2_(Add<TextBox>("TextBox2")),
      label5_(Add<Label>("Label5")),
      okButton_(Add<CommandButton>("OKButton")),
      cancelButton_(Add<CommandButton>("CancelButton")) {
  caption = "Excel分类汇总";
  width = 6465;
  height = 3600;
  fixedBorder = false;
  maxButton = false;
  startPosition = StartPosition::CenterScreen;
  defaultButton = "CancelButton";

  label4_.caption = "字段列表：";
  label4_.Place(240, 120, 0, 0);
  listBox1_.Place(120, 360, 3375, 3015);
  // The columns are, from 0: column number, field name, role and character count. AssignRole
  // writes columns 2 and 3 by these positions.
  listBox1_.columnCount = 4;
  listBox1_.columnWidths = "20;60;50;20";
  frame1_.Place(3720, 240, 2535, 2655);
  for (Control* c : std::initializer_list<Control*>{&label1_, &comboBox1_, &checkBox2_, &label2_,
                                                    &comboBox2_, &label3_, &textBox2_, &label5_})
    c->container = "Frame1";
  label1_.caption = "标题行：";
  label1_.Place(240, 200, 0, 0);
  comboBox1_.Place(240, 480, 1335, 345);
  checkBox2_.caption = "是否显示明细数据";
  checkBox2_.Place(240, 960, 2055, 375);
  label2_.caption = "分类汇总设置：";
  label2_.Place(240, 1440, 0, 0);
  comboBox2_.Place(240, 1680, 1695, 345);
  label3_.caption = "左边起第";
  label3_.Place(240, 2280, 0, 0);
  textBox2_.Place(1080, 2160, 495, 345);
  label5_.caption = "个字符";
  label5_.Place(1680, 2280, 0, 0);
  okButton_.caption = "确 定";
  okButton_.Place(3720, 3000, 1100, 350);
  cancelButton_.caption = "取 消";
  cancelButton_.Place(5160, 3000, 1100, 350);

  // Handlers are attached last, so none of the setup above can run them.
  comboBox1_.onChange = [this] { HeaderRowChanged(); };
  comboBox2_.onChange = [this] { RoleChanged(); };
  listBox1_.onClick = [this] { FieldClicked(); };
  okButton_.onClick = [this] { OkClicked(); };
  cancelButton_.onClick = [this] { Unload(); };
}

void frmHZ::OnLoad() {
  caption = "Excel分类汇总";
  label1_.caption = "标题行：";
  label2_.caption = "分类汇总设置：";
  label3_.caption = "左边起第";
  label4_.caption = "字段列表：";
  label5_.caption = "个字符";
  checkBox2_.caption = "是否显示明细数据";

  // The sheet active now is the one this window summarises; a chart sheet (or no workbook)
  // leaves the window without a sheet, and a run then says so.
  try {
    WorksheetPtr active = App().ActiveSheet();
    if (active && !active->IsChart()) sourceSheet_ = active;
  } catch (const HostError&) {
    sourceSheet_.reset();
  }
  // Serves as the upper limit for the header row and as the row where the upward searches for the
  // last record start.
  sheetRowCount_ = sourceSheet_ ? sourceSheet_->RangeAt("A:A").RowsCount() : kMaxRows;

  comboBox1_.Clear();
  for (int i = 1; i <= 10; ++i) comboBox1_.AddItem(std::to_string(i));
  // The box's change handler needs sourceSheet_ and sheetRowCount_, so both are set before this.
  comboBox1_.SetText("1");
  comboBox2_.Clear();
  // The last entry is empty; choosing it takes a field's role away.
  for (const std::string& role : summary::RoleEntries()) comboBox2_.AddItem(role);
  textBox2_.enabled = false;
}

void frmHZ::OnUnload() {
  sourceSheet_.reset();
  fieldTable_.clear();
  dataBlock_ = Block();
}

std::optional<int> frmHZ::HeaderRow() const {
  auto d = ParseLocaleNumber(comboBox1_.Value());
  const int rows = sheetRowCount_ > 0 ? sheetRowCount_ : kMaxRows;
  // Written as a negated range test so that a NaN fails too. "3" gives 3, while "0" and "2.5" give
  // nothing. The range check also keeps the cast below within int.
  if (!d || !(*d >= 1 && *d <= rows) || *d != std::floor(*d)) return std::nullopt;
  return static_cast<int>(*d);
}

void frmHZ::HeaderRowChanged() {
  // Anything that is not a row number of the sheet lists nothing new and changes nothing.
  std::optional<int> hdr = HeaderRow();
  if (!sourceSheet_ || !hdr) return;
  // Built aside and moved in only once every cell has been read, so a failure halfway leaves table
  // and list matching. The new entries have no roles: changing the header row drops the earlier
  // assignments.
  std::vector<SummaryFieldEntry> table;
  try {
    const int lastCol = LastUsedColumn(*sourceSheet_, *hdr);
    table.reserve(lastCol);
    for (int c = 1; c <= lastCol; ++c)
      table.push_back(SummaryFieldEntry{c, sourceSheet_->Cells(*hdr, c).CellValue(), {}, {}});
  } catch (const HostError&) {
    return;  // the sheet is gone: the list stays as it is
  }
  fieldTable_ = std::move(table);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(fieldTable_.size());
  for (const SummaryFieldEntry& e : fieldTable_)
    rows.push_back({std::to_string(e.columnNo), TextForm(e.fieldName), "", ""});
  listBox1_.SetRows(std::move(rows));
}

// Copies the current role and character count into field k and its list row. The count is taken at
// this moment, so text typed later reaches the field only at the next click or role change. A role
// other than grouping clears it.
void frmHZ::AssignRole(int k) {
  if (k < 0 || k >= static_cast<int>(fieldTable_.size())) return;
  SummaryFieldEntry& e = fieldTable_[k];
  e.role = comboBox2_.Value();
  listBox1_.SetList(k, 2, e.role);
  if (e.role == summary::kRoleGroup && !textBox2_.Text().empty()) {
    e.leftChars = textBox2_.Text();
  } else {
    e.leftChars.clear();
  }
  listBox1_.SetList(k, 3, e.leftChars);
}

void frmHZ::RoleChanged() {
  textBox2_.enabled = comboBox2_.Text().starts_with(summary::kRoleGroup);
  const int k = listBox1_.ListIndex();
  if (k == -1) return;
  AssignRole(k);
  listBox1_.SetFocus();
}

// A click applies the role now shown in the combo box to the clicked field, replacing the one it
// had. One role can thus be given to several fields by clicking them in turn.
void frmHZ::FieldClicked() {
  const int k = listBox1_.ListIndex();
  if (k == -1) return;
  AssignRole(k);
  // Only the grouped summary reads the detail option, so it is greyed out while a column field
  // makes the run a cross-tab.
  const bool anyColumnField =
      std::any_of(fieldTable_.begin(), fieldTable_.end(),
                  [](const SummaryFieldEntry& e) { return e.role == summary::kRoleColumnField; });
  checkBox2_.enabled = !anyColumnField;
}

// A single column field is enough to choose the cross-tab. That run opens its own error frame
// because it has application settings to restore inside it.
void frmHZ::OkClicked() {
  for (const SummaryFieldEntry& e : fieldTable_) {
    if (e.role == summary::kRoleColumnField) {
      BuildCrossTab();
      return;
    }
  }
  RunInErrorFrame(App(), vbExclamation, [this] { RunGroupedSummary(); });
}

frmHZ::RunInput frmHZ::CheckRunSettings() const {
  if (!sourceSheet_)
    throw HostError("打开分类汇总窗口时的活动表不是工作表，请关闭窗口，在工作表中重新打开!");
  std::optional<int> hdr = HeaderRow();
  if (!hdr) {
    throw HostError("标题行“" + comboBox1_.Value() + "”不是工作表的行号，请输入1到" +
                    std::to_string(sheetRowCount_) + "之间的整数!");
  }
  RunInput in;
  in.hdr = *hdr;
  const int lastCol = LastUsedColumn(*sourceSheet_, in.hdr);
  // The sheet may have changed since the list was filled. With 6 fields listed and 8 columns now,
  // the loop below would index past the table; an empty list is caught here as well. With fewer
  // columns than fields, only the leading fields are used.
  if (lastCol > static_cast<int>(fieldTable_.size())) {
    throw HostError("标题行（第" + std::to_string(in.hdr) + "行）现在有" + std::to_string(lastCol) +
                    "列，比字段列表中的" + std::to_string(fieldTable_.size()) +
                    "个字段多，请重新选择标题行后再汇总!");
  }
  in.fields.reserve(lastCol);
  for (int c = 1; c <= lastCol; ++c) {
    const SummaryFieldEntry& e = fieldTable_[c - 1];
    in.fields.push_back(summary::SummaryField{e.fieldName, e.role, e.leftChars});
  }
  return in;
}

void frmHZ::ReadRecords(RunInput& in, const char* keyRole) {
  ClearSheetFilter(*sourceSheet_);
  const int lastCol = static_cast<int>(in.fields.size());
  // Column 1 always counts, and key columns can extend the range. With the header in row 1, column
  // 1 ending at row 20 and a grouping column at row 25, rows 2 to 25 are read. Rows filled only in
  // other columns further down are not.
  int lastRow = LastUsedRow(*sourceSheet_, sheetRowCount_, 1);
  for (int c = 1; c <= lastCol; ++c) {
    if (in.fields[c - 1].role == keyRole)
      lastRow = std::max(lastRow, LastUsedRow(*sourceSheet_, sheetRowCount_, c));
  }
  if (lastRow > in.hdr) {
    in.records = sourceSheet_->RangeOf(in.hdr + 1, 1, lastRow, lastCol).Values();
  } else {
    in.records = Block(0, lastCol);  // no record under the header row
  }
}

void frmHZ::RunGroupedSummary() {
  RunInput in = CheckRunSettings();
  // Called only for its exception: a negative character count is refused here, before ReadRecords
  // clears the sheet's filter.
  for (const summary::SummaryField& f : in.fields)
    if (RoleOf(f.role) == Role::Group) summary::KeyCharCount(f.leftChars, TextForm(f.name));
  ReadRecords(in, summary::kRoleGroup);
  dataBlock_ = std::move(in.records);
  summary::GroupedSummary result =
      summary::BuildGroupedSummary(dataBlock_, in.fields, checkBox2_.Value() == 1);
  // With detail, the result has one row per record, one per group and a grand total. Header row 1,
  // 65000 records and 600 groups end at row 65602, too far for a sheet of 65536 rows.
  const long long lastRow = in.hdr + static_cast<long long>(result.rows.rows());
  if (lastRow > kMaxRows) {
    throw HostError("分类汇总的结果要写到第" + std::to_string(lastRow) + "行，超过了工作表的" +
                    std::to_string(kMaxRows) + "行，无法输出!");
  }
  // Slot 0 holds the result block and slot i + 1 the heading of field i, so 3 fields make 4
  // writes. The headings keep the row and columns they have in the source.
  std::vector<SheetWrite> writes(fieldTable_.size() + 1);
  writes[0].emplace<BlockAt>(in.hdr + 1, 1, std::move(result.rows), WriteMode::AsIs);
  for (std::size_t i = 0; i < fieldTable_.size(); ++i) {
    const SummaryFieldEntry& e = fieldTable_[i];
    writes[i + 1].emplace<CellAt>(in.hdr, e.columnNo, e.fieldName, WriteMode::AsIs);
  }
  WriteResultSheet(App(), kSummarySheetName, writes, true);
}

void frmHZ::BuildCrossTab() {
  Application& app = App();
  const bool screenUpdating = app.ScreenUpdating();
  const int calculation = app.Calculation();
  RunInErrorFrame(app, vbExclamation, [&] {
    // Screen updating and calculation go back to what they were, also after a failure (before
    // its message is shown).
    struct Restore {
      Application& app;
      bool screenUpdating;
      int calculation;
      ~Restore() {
        // A destructor that throws ends the program, so a failure here is swallowed, and screen
        // updating is still restored after it.
        try {
          app.SetCalculation(calculation);
        } catch (...) {
        }
        app.SetScreenUpdating(screenUpdating);
      }
    } restore{app, screenUpdating, calculation};
    app.SetScreenUpdating(false);
    app.SetCalculation(xlCalculationManual);

    RunInput in = CheckRunSettings();
    // Missing value fields are refused before ReadRecords touches the filter.
    summary::CheckCrossTabFields(in.fields);
    ReadRecords(in, summary::kRoleGroup);
    // Keys use the whole text of each cell here; the character counts set in the list affect only
    // the grouped summary. dataBlock_ is left as it was.
    summary::CrossTab table =
        summary::BuildCrossTabTable(in.records, in.fields, kMaxRows, kMaxCols);
    std::vector<SheetWrite> writes(1);
    // The table brings its own headings, so it starts at cell A1 whatever the header row is.
    writes[0].emplace<BlockAt>(1, 1, std::move(table.table), WriteMode::AsIs);
    WriteResultSheet(app, kSummarySheetName, writes, true);
  });
}

std::shared_ptr<ToolWindow> NewSummaryWindow(Application& app) {
  return std::make_shared<frmHZ>(app);
}

}  // namespace sp::tools
