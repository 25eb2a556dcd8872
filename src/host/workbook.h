#pragma once
// The in-memory workbook engine: Application, Workbook, Worksheet, Range.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/errors.h"
#include "host/geometry.h"
#include "host/style.h"
#include "host/text_pool.h"
#include "host/value.h"

namespace sp {

class Application;
class Workbook;
class Worksheet;
class CommandBars;
class WindowSystem;
using WorksheetPtr = std::shared_ptr<Worksheet>;
using WorkbookPtr = std::shared_ptr<Workbook>;

constexpr int xlUp = -4162;
constexpr int xlToLeft = -4159;
constexpr int xlDown = -4121;
constexpr int xlCalculationManual = -4135;
constexpr int xlCalculationAutomatic = -4105;
constexpr double kDefaultColumnWidth = 8.43;

// What changed in a workbook; sent to observers and, before the change, to a recorder.
enum class ChangeKind {
  CellsChanged,     // values or styles of `rect`
  RowsInserted,     // `count` rows at rect.r1
  ColumnsInserted,  // `count` columns at rect.c1
  RowsArranged,     // the rows of the sheet were rebuilt
  SheetFormat,      // widths, heights, merges, filter, protection
  SheetAdded,
  SheetRemoved,
  SheetRenamed,
  SheetActivated,
  SelectionChanged,
  Refresh,  // many changes while screen updating was off
};

struct Change {
  ChangeKind kind;
  std::string sheet;
  Rect rect{};
  int count = 0;
};

// Sees every change before it is made, with access to what it replaces (the base of undo).
class ChangeRecorder {
 public:
  virtual ~ChangeRecorder() = default;
  virtual void BeforeChange(Worksheet* sheet, const Change& change) = 0;
};

// How Range writes treat texts.
enum class WriteMode {
  Typed,  // as typed input: "001" becomes the number 1
  AsIs,   // every value keeps its kind
};

// A cell's value as it lies in the sheet: a text is a view of the sheet's own characters,
// valid until the sheet changes. For reading large blocks without copying their texts.
struct CellView {
  ValueKind kind = ValueKind::Empty;
  std::uint32_t length = 0;  // of a text
  union {
    double number = 0;  // of every kind but text (as Value::number)
    const char* chars;  // of a text
  };
  std::string_view text() const {
    return kind == ValueKind::Text ? std::string_view(chars, length) : std::string_view();
  }
};

// A handle to cells: a worksheet and one or more areas in selection order. Every call on a
// range of a deleted sheet raises HostError.
class Range {
 public:
  Range(WorksheetPtr sheet, std::vector<Rect> areas);
  Range(WorksheetPtr sheet, Rect area) : Range(std::move(sheet), std::vector<Rect>{area}) {}

  Worksheet& Sheet() const;
  const WorksheetPtr& SheetPtr() const { return sheet_; }
  const std::vector<Rect>& AreaRects() const { return areas_; }
  const Rect& rect() const { return areas_.front(); }

  int AreasCount() const { return static_cast<int>(areas_.size()); }
  Range Areas(int index) const;  // 1-based
  std::string Address() const;   // absolute; areas joined by ","
  int Row() const { return rect().r1; }
  int Column() const { return rect().c1; }
  int RowsCount() const { return rect().rows(); }
  int ColumnsCount() const { return rect().cols(); }
  long long Count() const;  // cells of all areas

  // Values of the first area, always 2-D (1 x 1 for one cell).
  Block Values() const;
  // The value of the first cell.
  Value CellValue() const;
  // Every cell of every area receives the value.
  void SetValue(const Value& v, WriteMode mode = WriteMode::Typed) const;
  // The first area receives the block: a smaller block leaves #N/A in the rest, except that a
  // single row or column repeats across the range.
  void SetValues(const Block& values, WriteMode mode = WriteMode::Typed) const;

  Range Cells(int row, int col) const;  // relative to the first cell, 1-based
  Range End(int direction) const;
  Range Offset(int rows, int cols) const;
  Range Resize(int rows, int cols = 0) const;  // 0 keeps the count
  Range CurrentRegion() const;
  Range EntireColumn() const;
  Range EntireRow() const;

  // Insert cells at this range. Whole rows insert rows, whole columns insert columns, any
  // other range shifts the cells of its columns down. When the application holds copied whole
  // rows, those rows are inserted instead of empty ones.
  void Insert(std::optional<int> shift = std::nullopt) const;
  // Copies whole rows to the application's clipboard, or straight onto `destination`.
  void Copy() const;
  void Copy(const Range& destination) const;
  void Select() const;
  void ClearContents() const;
  void Merge() const;

  int InteriorColorIndex() const;  // of the first cell
  void SetInteriorColorIndex(int colorIndex) const;
  std::string NumberFormat() const;  // of the first cell
  void SetNumberFormatLocal(const std::string& format) const;
  void AutoFit() const;  // whole columns

 private:
  void CheckAlive() const;
  WorksheetPtr sheet_;
  std::vector<Rect> areas_;
};

struct RowProps {
  double height = -1;  // points; -1 is the default height
  bool hidden = false;
};

class Worksheet : public std::enable_shared_from_this<Worksheet> {
 public:
  Worksheet(Workbook* book, std::string name, bool chart);
  ~Worksheet();

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  bool IsChart() const { return chart_; }
  bool IsDeleted() const { return book_ == nullptr; }
  Workbook& Parent() const;
  void Delete();
  void Activate();

  // Cell access.
  Range Cells(int row, int col);
  Range RangeAt(const std::string& address);      // "A1:C3", "$A:$C", "a65536", "1:5"
  Range RangeOf(const Range& a, const Range& b);  // two corners in either order
  Range RangeOf(int r1, int c1, int r2, int c2);
  Range Rows(int row);
  Range Rows(const std::string& spec);  // "1:5"
  Range UsedRange();
  Range Selection();  // the sheet's own selection (kept per sheet)

  // Filter.
  bool FilterMode() const;
  void ShowAllData();
  void SetAutoFilter(const Rect& range, int column, const std::string& text);
  std::optional<Rect> AutoFilterRange() const { return filter_; }

  // Protection.
  bool Protected() const { return protected_; }
  void Protect();
  void Unprotect();

  // Row and column properties.
  double ColumnWidth(int col) const;
  void SetColumnWidth(int col, double width);
  RowProps RowProperties(int row) const;
  void SetRowHeight(int row, double height);
  void SetRowHidden(int row, bool hidden);
  const std::vector<Rect>& MergedAreas() const { return merges_; }

  // Low-level cell primitives used by Range, import and export.
  Value Get(int row, int col) const;
  std::uint16_t StyleIndex(int row, int col) const;
  const Style& CellStyle(int row, int col) const;
  void ReadBlock(const Rect& r, Block& out) const;
  // The cells of r as views, rows first (r.rows() x r.cols()); see CellView.
  void ReadBlockViews(const Rect& r, std::vector<CellView>& out) const;
  void WriteBlock(const Rect& r, const Block& values, WriteMode mode);
  void FillRect(const Rect& r, const Value& v, WriteMode mode);
  // Sets one cell's value and style index without going through typed input (import).
  void PutCell(int row, int col, const Value& v, std::uint16_t style);
  void SetStyleOf(const Rect& r, const std::function<void(Style&)>& edit);
  void InsertRows(int row, int count, const Worksheet* source = nullptr, int sourceRow = 0);
  void InsertCellsDown(const Rect& r);
  void InsertColumns(int col, int count);
  void CopyRows(int srcRow1, int srcRow2, int dstRow);
  // The rows of the sheet become the listed source rows in order (0 = an empty row), with
  // values, styles, heights, hidden flags and merges lying inside copied runs.
  void ArrangeRows(const std::vector<int>& sourceRows);
  void AddMerge(const Rect& r);
  // Bounds of the filled cells (values or non-default styles); nullopt when none.
  std::optional<Rect> FilledBounds() const;
  // Last filled row of a column (0 when none) and last filled column of a row.
  int LastRowInColumn(int col) const;
  int LastColumnInRow(int row) const;
  // Memory held by the cell store, in bytes.
  size_t CellMemoryBytes() const;

  std::vector<Rect>& selection() { return selection_; }

 private:
  friend class Range;
  friend class Workbook;
  struct Slot {
    double num = 0;
    std::uint32_t text = 0;
    std::uint16_t style = 0;
    ValueKind kind = ValueKind::Empty;
    std::uint8_t pad = 0;
  };
  static_assert(sizeof(Slot) == 16);

  void CheckWritable() const;
  void CheckCells() const;
  void Before(const Change& c);
  void After(const Change& c);
  Value SlotValue(const Slot& s) const;
  void StoreValue(Slot& s, const Value& v);
  void ReleaseText(Slot& s);
  void PackTexts();
  std::uint32_t AddText(const std::string& t);
  Slot& SlotAt(int row, int col);  // grows the column
  const Slot* FindSlot(int row, int col) const;
  void WriteOne(int row, int col, const Value& v, WriteMode mode);

  Workbook* book_;
  std::string name_;
  bool chart_;
  std::vector<std::vector<Slot>> cols_;  // cols_[c-1][r-1]
  TextPool texts_;
  std::vector<RowProps> rows_;
  std::vector<double> widths_;  // per column; < 0 default
  std::vector<Rect> merges_;
  std::optional<Rect> filter_;
  bool protected_ = false;
  std::vector<Rect> selection_{Rect{}};
};

// The worksheets of a workbook, chart sheets excluded, in tab order.
class WorksheetCollection {
 public:
  explicit WorksheetCollection(Workbook* book) : book_(book) {}
  int Count() const;
  WorksheetPtr Item(int index) const;  // 1-based
  WorksheetPtr Item(const std::string& name) const;
  // Adds a worksheet after `after` (or after the active sheet) and activates it.
  WorksheetPtr Add(const WorksheetPtr& after = nullptr) const;

 private:
  Workbook* book_;
};

class Workbook {
 public:
  explicit Workbook(Application* app, std::string name = "工作簿1");
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  Application* App() const { return app_; }

  // All sheets (worksheets and chart sheets) in tab order.
  const std::vector<WorksheetPtr>& Sheets() const { return sheets_; }
  WorksheetCollection Worksheets() { return WorksheetCollection(this); }
  WorksheetPtr SheetByName(const std::string& name) const;  // any kind, case-insensitive
  WorksheetPtr AddSheet(const std::string& name, bool chart, int position = -1);
  WorksheetPtr InsertWorksheetAfter(const WorksheetPtr& after);
  void RemoveSheet(Worksheet* sheet);
  void RenameSheet(Worksheet* sheet, const std::string& name);
  WorksheetPtr ActiveSheet() const { return active_; }
  void Activate(const WorksheetPtr& sheet);
  std::string NewSheetName() const;

  bool StructureProtected() const { return structureProtected_; }
  void ProtectStructure(bool on) { structureProtected_ = on; }

  StyleTable& Styles() { return styles_; }

  // Non-range selection (a picture, a chart element): its type name; empty for cells.
  const std::string& NonRangeSelection() const { return nonRange_; }
  void SetNonRangeSelection(std::string typeName);

  // Change notifications and recording.
  using Observer = std::function<void(const Change&)>;
  int Observe(Observer o);
  void Unobserve(int id);
  void SetRecorder(ChangeRecorder* r) { recorder_ = r; }
  void NotifyBefore(Worksheet* sheet, const Change& c);
  void Notify(const Change& c);
  void FlushHeld();

 private:
  Application* app_;
  std::string name_;
  std::vector<WorksheetPtr> sheets_;
  WorksheetPtr active_;
  bool structureProtected_ = false;
  StyleTable styles_;
  std::string nonRange_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserver_ = 1;
  bool held_ = false;
  ChangeRecorder* recorder_ = nullptr;
};

// The application's selection: a cell range, or something else with its type name.
class Selection {
 public:
  explicit Selection(Range r) : typeName_("Range"), range_(std::move(r)) {}
  explicit Selection(std::string typeName) : typeName_(std::move(typeName)) {}
  const std::string& TypeName() const { return typeName_; }
  bool IsRange() const { return range_.has_value(); }
  const Range& AsRange() const;

 private:
  std::string typeName_;
  std::optional<Range> range_;
};

class Application {
 public:
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  WorkbookPtr NewWorkbook();                  // one empty worksheet "Sheet1", activated
  void AddWorkbook(const WorkbookPtr& book);  // activates it
  void CloseWorkbook(const WorkbookPtr& book);
  const std::vector<WorkbookPtr>& Workbooks() const { return books_; }
  WorkbookPtr ActiveWorkbook() const;
  void ActivateWorkbook(const WorkbookPtr& book);
  void ActivateBookOf(const Workbook* book);

  WorksheetPtr ActiveSheet() const;      // may be a chart sheet; raises with no workbook
  WorksheetPtr ActiveWorksheet() const;  // raises when the active sheet is a chart sheet
  Selection GetSelection() const;
  WorksheetCollection Worksheets() const;
  Range Union(const Range& a, const Range& b) const;
  double RoundUp(double value, int digits) const { return sp::RoundUp(value, digits); }
  Block Transpose(const std::vector<Value>& list) const;

  bool DisplayAlerts() const { return displayAlerts_; }
  void SetDisplayAlerts(bool on) { displayAlerts_ = on; }
  bool ScreenUpdating() const { return screenUpdating_; }
  void SetScreenUpdating(bool on);
  int Calculation() const { return calculation_; }
  void SetCalculation(int mode);
  bool CutCopyMode() const { return clipboard_.has_value(); }
  void SetCutCopyMode(bool on);
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }

  CommandBars& GetCommandBars();
  // The platform's window system (message boxes, owners, clock); set by the front end.
  WindowSystem* Windows() const { return windows_; }
  void SetWindows(WindowSystem* ws) { windows_ = ws; }
  // Answers a confirmation prompt; the headless host answers "yes".
  std::function<bool(const std::string&)> confirm = [](const std::string&) { return true; };

  // Copied whole rows waiting to be inserted.
  struct Clip {
    std::weak_ptr<Worksheet> sheet;
    Rect rect;
  };
  const std::optional<Clip>& Clipboard() const { return clipboard_; }
  void SetClipboard(std::optional<Clip> c) { clipboard_ = std::move(c); }

 private:
  std::vector<WorkbookPtr> books_;
  WorkbookPtr active_;
  bool displayAlerts_ = true;
  bool screenUpdating_ = true;
  int calculation_ = xlCalculationAutomatic;
  std::string caption_ = "suanpan";
  std::optional<Clip> clipboard_;
  std::unique_ptr<CommandBars> commandBars_;
  WindowSystem* windows_ = nullptr;
  int bookCounter_ = 0;
};

}  // namespace sp
