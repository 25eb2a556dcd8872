#include "tools/lookup/frm_find_d.h"

#include <algorithm>
#include <optional>

#include "common/range_helpers.h"
#include "host/cell_limits.h"
#include "host/style.h"
#include "tools/lookup/lookup_engine.h"
#include "tools/registry.h"

namespace sp::tools {

namespace {

constexpr const char* kCaption = "多条件数据查询工具";
constexpr const char* kLabel1 = "标题行：";
constexpr const char* kLabel2 = "查询条件设置：";
constexpr const char* kLabel3 = "查找范围（工作表）：";
constexpr const char* kLabel4 = "工作表对应的字段列表：";
constexpr const char* kHint =
    "注意: 查询条件1-5是对应于你所选取的查找数据在被查找工作表中对应的位置,一定要选取正确,"
    "否则查询结果不正确!";
constexpr const char* kSelectionMismatch = "你选取的范围和查询条件的设置不符!";
constexpr const char* kNotContiguous = "你设置的查询条件不连续，请重新选取!";
constexpr std::uint32_t kBlue = 0x0000FF;

// The last used column of a header row, 1 when the row is empty.
int LastHeaderColumn(Worksheet& sheet, int row) {
  sheet.Cells(row, 1);  // refuses a row outside the sheet, a deleted or a chart sheet
  return std::max(1, sheet.LastColumnInRow(row));
}

}  // namespace

frmFindD::frmFindD(Application& app) : ToolWindow(app, "frmFindD") {
  caption = kCaption;
  width = 7545;
  height = 3705;
  fixedBorder = false;
  maxButton = false;
  startPosition = StartPosition::CenterOwner;
  defaultButton = "CancelButton";

  auto& label1 = Add<Label>("Label1");
  label1.caption = kLabel1;
  label1.Place(240, 360, 0, 0);
  auto& headerRow = Add<ComboBox>("ComboBox1");
  headerRow.Place(1080, 240, 1335, 375);
  auto& label2 = Add<Label>("Label2");
  label2.caption = kLabel2;
  label2.Place(2840, 360, 0, 0);
  auto& roleBox = Add<ComboBox>("ComboBox2");
  roleBox.Place(4200, 240, 1695, 375);
  auto& label3 = Add<Label>("Label3");
  label3.caption = kLabel3;
  label3.Place(360, 840, 0, 0);
  auto& sheetList = Add<ListBox>("lstFile");
  sheetList.Place(360, 1080, 2295, 2535);
  sheetList.columnCount = 1;
  auto& label4 = Add<Label>("Label4");
  label4.caption = kLabel4;
  label4.Place(2760, 840, 0, 0);
  auto& fieldList = Add<ListBox>("ListBox1");
  fieldList.Place(2880, 1080, 3015, 2535);
  fieldList.columnCount = 3;
  fieldList.columnWidths = "35;70;20";
  auto& hint = Add<Label>("Label5");
  hint.caption = kHint;
  hint.Place(6000, 1080, 1335, 2535);
  hint.foreColor = kBlue;
  hint.font = Font{"宋体", 12, false};
  auto& ok = Add<CommandButton>("OKButton");
  ok.caption = "确 定";
  ok.Place(6120, 240, 1200, 350);
  auto& cancel = Add<CommandButton>("CancelButton");
  cancel.caption = "取 消";
  cancel.Place(6120, 720, 1200, 350);

  sheetList.onClick = [this] { LoadFieldList(); };
  headerRow.onChange = [this] { LoadFieldList(); };
  roleBox.onChange = [this] { AssignFieldRole(); };
  fieldList.onClick = [this] { AssignFieldRole(); };
  ok.onClick = [this] { RunLookup(); };
  cancel.onClick = [this] { Unload(); };
}

void frmFindD::OnLoad() {
  caption = kCaption;
  Get<Label>("Label1").caption = kLabel1;
  Get<Label>("Label2").caption = kLabel2;
  Get<Label>("Label3").caption = kLabel3;
  Get<Label>("Label4").caption = kLabel4;

  // No error handling here: a chart sheet active stops the load and the shell reports it.
  sheetRowCount_ = App().ActiveWorksheet()->RangeAt("A:A").RowsCount();

  auto& sheetList = Get<ListBox>("lstFile");
  sheetList.Clear();
  WorksheetCollection sheets = App().Worksheets();
  for (int i = 1; i <= sheets.Count(); ++i) sheetList.AddItem(sheets.Item(i)->Name());

  auto& headerRow = Get<ComboBox>("ComboBox1");
  headerRow.Clear();
  for (int r = 1; r <= 10; ++r) headerRow.AddItem(std::to_string(r));
  headerRow.SetText("1");  // lists the fields of row 1 of the active sheet

  auto& roleBox = Get<ComboBox>("ComboBox2");
  roleBox.Clear();
  for (int k = 1; k <= lookup::kMaxConditions; ++k) roleBox.AddItem(lookup::ConditionRole(k));
  roleBox.AddItem(lookup::kResultRole);
  roleBox.AddItem("");
}

void frmFindD::OnUnload() {
  fieldTable_.clear();
  sheetRowCount_ = 0;
  Get<ListBox>("lstFile").Clear();
  Get<ListBox>("ListBox1").Clear();
}

void frmFindD::LoadFieldList() {
  const auto& sheetList = Get<ListBox>("lstFile");
  WorksheetPtr sheet;
  try {
    sheet = sheetList.ListIndex() >= 0 ? App().Worksheets().Item(sheetList.Value())
                                       : App().ActiveWorksheet();
  } catch (const HostError&) {
  }
  std::optional<int> hdr = lookup::HeaderRowNumber(Get<ComboBox>("ComboBox1").Value());
  std::optional<int> lastCol;
  if (sheet && hdr) {
    try {
      lastCol = LastHeaderColumn(*sheet, *hdr);
    } catch (const HostError&) {
    }
  }
  if (lastCol) {
    try {
      Block names = sheet->RangeOf(*hdr, 1, *hdr, *lastCol).Values();
      std::vector<FieldEntry> table(*lastCol);
      for (int i = 1; i <= *lastCol; ++i) table[i - 1] = FieldEntry{i, names(1, i), ""};
      fieldTable_ = std::move(table);
    } catch (const HostError&) {
    }
  }
  ShowFieldTable();
}

void frmFindD::ShowFieldTable() {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(fieldTable_.size());
  for (const FieldEntry& f : fieldTable_)
    rows.push_back({std::to_string(f.columnNo), TextForm(f.fieldName), f.role});
  auto& fieldList = Get<ListBox>("ListBox1");
  fieldList.Clear();
  fieldList.SetRows(std::move(rows));
}

void frmFindD::AssignFieldRole() {
  const std::string role = Get<ComboBox>("ComboBox2").Value();
  auto& fieldList = Get<ListBox>("ListBox1");
  if (lookup::IsConditionLike(role)) {
    for (int r = 0; r < fieldList.ListCount(); ++r)
      if (fieldList.List(r, 2) == role) return;  // a condition number has one holder
  }
  int k = fieldList.ListIndex();
  if (k < 0 || k >= static_cast<int>(fieldTable_.size())) return;
  fieldTable_[k].role = role;
  fieldList.SetList(k, 2, role);
}

void frmFindD::RunLookup() {
  if (Unloaded()) return;
  RunInErrorFrame(App(), vbExclamation, [this] { Lookup(); });
}

void frmFindD::Lookup() {
  Application& app = App();
  const auto& sheetList = Get<ListBox>("lstFile");
  if (sheetList.ListIndex() == -1) return;

  std::vector<std::string> roles;
  roles.reserve(fieldTable_.size());
  for (const FieldEntry& f : fieldTable_) roles.push_back(f.role);
  const lookup::RoleCounts counts = lookup::CountRoles(roles);
  if (counts.resultCount == 0 || counts.roleCount == 0) return;

  if (app.GetSelection().AsRange().ColumnsCount() != counts.condCount) {
    MsgBox(app, kSelectionMismatch, vbExclamation);
    return;
  }
  if (!counts.Contiguous()) {
    MsgBox(app, kNotContiguous, vbExclamation);
    return;
  }

  ClipResult clip =
      ClipToUsedRange(app, ClipOptions{nullptr, AreaRule::OneArea, false, WholeLines::Refuse});
  if (clip.outcome != ClipOutcome::Ready) return;
  const Block& keyBlock = clip.areas.front().values;

  const std::string sheetName = sheetList.Value();
  WorksheetPtr searched = app.Worksheets().Item(sheetName);
  ClearSheetFilter(*searched);

  const std::string headerText = Get<ComboBox>("ComboBox1").Value();
  std::optional<int> headerRow = lookup::HeaderRowNumber(headerText);
  if (!headerRow)
    throw HostError("标题行“" + headerText + "”不是有效的行号（应为 1 到 65536 之间的整数）。");
  const int lastCol = LastHeaderColumn(*searched, *headerRow);

  // The fields that take part, and the columns of the searched sheet they span. A field whose
  // header cell has since been cleared still reads its column.
  lookup::LookupColumns columns = lookup::ColumnsFromRoles(roles, counts.condCount);
  int firstUsed = 0, lastUsed = 0;
  auto use = [&](int column) {
    if (column <= 0) return;
    firstUsed = firstUsed == 0 ? column : std::min(firstUsed, column);
    lastUsed = std::max(lastUsed, column);
  };
  for (int c : columns.conditions) use(c);
  for (int c : columns.results) use(c);

  // The lowest used row over the header's width (and any field past it).
  const int width = std::max(lastCol, lastUsed);
  int lastRow = 1;
  for (int c = 1; c <= width; ++c) lastRow = std::max(lastRow, searched->LastRowInColumn(c));
  lastRow = std::min(lastRow, sheetRowCount_ > 0 ? sheetRowCount_ : kMaxRows);

  // The records below the header row, read in one call; none when nothing lies below it.
  Block searchBlock;
  if (lastRow > *headerRow && firstUsed > 0) {
    searchBlock = searched->RangeOf(*headerRow + 1, firstUsed, lastRow, lastUsed).Values();
    for (int& c : columns.conditions)
      if (c > 0) c -= firstUsed - 1;
    for (int& c : columns.results) c -= firstUsed - 1;
  }
  Block output = lookup::LookupTable(searchBlock, keyBlock, columns);
  // A key with so many matches that their joined values do not fit in a cell stops the run
  // before the old result sheet is touched.
  if (auto overlong = lookup::FindOverlongResult(output, keyBlock.cols())) {
    std::string key = TextForm(lookup::SelectedKey(keyBlock, overlong->row));
    constexpr std::size_t kShownKeyChars = 50;
    if (CharCount(key) > kShownKeyChars) key = LeftChars(key, kShownKeyChars) + "…";
    std::string field;
    int j = 0;
    for (const FieldEntry& f : fieldTable_)
      if (f.role == lookup::kResultRole && ++j == overlong->field) field = TextForm(f.fieldName);
    throw HostError("查找值“" + key + "”匹配的记录太多：合并后的“" + field + "”有 " +
                    std::to_string(overlong->chars) + " 个字符，超过了一个单元格最多能容纳的 " +
                    std::to_string(kMaxCellTextChars) + " 个字符，无法写入“" +
                    lookup::kResultSheetName + "”。请缩小查找范围或增加查找条件后再查询。");
  }

  std::vector<SheetWrite> writes;
  writes.push_back(BlockAt{2, 1, std::move(output), WriteMode::AsIs});
  for (const FieldEntry& f : fieldTable_)
    if (int k = lookup::ConditionNumber(f.role); k > 0)
      writes.push_back(CellAt{1, k, f.fieldName, WriteMode::AsIs});
  int j = 0;
  for (const FieldEntry& f : fieldTable_)
    if (f.role == lookup::kResultRole)
      writes.push_back(CellAt{1, counts.condCount + ++j, f.fieldName, WriteMode::AsIs});
  WriteResultSheet(app, lookup::kResultSheetName, writes, true);
}

std::shared_ptr<ToolWindow> NewLookupWindow(Application& app) {
  return std::make_shared<frmFindD>(app);
}

}  // namespace sp::tools
