#pragma once
// What the desktop app asks of its host: the application with its add-ins, opening, saving and
// closing workbooks, and typed entry into cells. No Qt here.

#include <memory>
#include <string>
#include <vector>

#include "host/addins.h"
#include "host/workbook.h"

namespace sp::desktop {

constexpr const char* kAddinLibraryName = "libsuanpan_addin.so";
constexpr const char* kAddinProgId = "Pellimar_test.Connect";
constexpr const char* kProgramCaption = "suanpan";

class AppHost {
 public:
  AppHost();
  ~AppHost();
  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  Application& App() { return app_; }
  const Application& App() const { return app_; }

  // Connects the registered add-ins; on a user's first start the add-in installed beside the
  // program registers itself first. Returns the problems met, one sentence each.
  std::vector<std::string> StartAddins();
  // Disconnects the add-ins and drops the temporary command-bar controls.
  void StopAddins();

  WorkbookPtr NewWorkbook();
  // Opens a workbook file and makes it the active workbook; a file that cannot be read raises
  // HostError and changes nothing.
  WorkbookPtr Open(const std::string& path);
  // Saves atomically; raises HostError with the reason when it cannot.
  void Save(Workbook& book, const std::string& path);
  void Close(const WorkbookPtr& book);
  void Activate(const WorkbookPtr& book);

  // Stores `text` in every cell of `target` as typed input, the way a user types into a cell:
  // "001" becomes 1, "'001" stays text, "12%" becomes 0.12 shown as a percentage.
  void Type(const Range& target, const std::string& text);

  // The application's caption follows the active workbook ("suanpan - 工资表.xlsx").
  void UpdateCaption();

 private:
  Application app_;
  AddinManager addins_{app_};
};

}  // namespace sp::desktop
