#pragma once
// Application: the open workbooks, the active one, the selection and application-wide settings.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/range.h"
#include "host/value.h"

namespace sp {

class Workbook;
class Worksheet;
class WorksheetCollection;
class CommandBars;
class WindowSystem;
using WorkbookPtr = std::shared_ptr<Workbook>;

constexpr int xlCalculationManual = -4135;
constexpr int xlCalculationAutomatic = -4105;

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

  WorkbookPtr NewWorkbook();  // one empty worksheet "Sheet1", activated
  // Adds an opened or made workbook and activates it; its undo history starts here.
  void AddWorkbook(const WorkbookPtr& book);
  // Its undo history ends here.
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

  // A user action (a menu command, a tool window's button, a typed edit, a paste): every change
  // made while one is open belongs to one undo step. Actions nest; the outermost one counts.
  class Action {
   public:
    explicit Action(Application& app) : app_(app) {
      if (app_.actionDepth_++ == 0) ++app_.actionCount_;
    }
    // The end of the outermost action brings the formulas up to date.
    ~Action();
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

   private:
    Application& app_;
  };
  // The number of the open outermost action; 0 when none is open.
  std::uint64_t CurrentAction() const { return actionDepth_ ? actionCount_ : 0; }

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
  int actionDepth_ = 0;
  std::uint64_t actionCount_ = 0;
};

}  // namespace sp
