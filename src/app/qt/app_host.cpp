#include "app/qt/app_host.h"

#include <algorithm>

#include "host/commandbars.h"
#include "host/value.h"
#include "io/workbook_io.h"

namespace sp::desktop {

AppHost::AppHost() { app_.SetCaption(kProgramCaption); }

AppHost::~AppHost() { StopAddins(); }

std::vector<std::string> AppHost::StartAddins() {
  std::string fallback = (ProgramDir() / kAddinLibraryName).string();
  std::vector<std::string> problems;
  // A user's first start registers the add-in installed beside the program, as the register
  // command does; a library that cannot be loaded is reported by the connection below.
  std::vector<std::string> unreadable;
  if (ListAddinRecords(&unreadable).empty() && unreadable.empty()) {
    try {
      if (AddinLibrary::Load(fallback)->RegisterServer() != S_OK)
        problems.push_back("无法写入加载项注册记录“" + AddinRecordPath(kAddinProgId).string() +
                           "”。");
    } catch (...) {
    }
  }
  for (std::string& p : addins_.ConnectAtStartup(fallback, kAddinProgId))
    problems.push_back(std::move(p));
  return problems;
}

void AppHost::StopAddins() {
  addins_.DisconnectAll();
  app_.GetCommandBars().RemoveTemporary();
}

WorkbookPtr AppHost::NewWorkbook() {
  WorkbookPtr book = app_.NewWorkbook();
  UpdateCaption();
  return book;
}

WorkbookPtr AppHost::Open(const std::string& path) {
  WorkbookPtr book = io::OpenWorkbook(app_, path);
  UpdateCaption();
  return book;
}

void AppHost::Save(Workbook& book, const std::string& path) { io::SaveWorkbook(book, path); }

void AppHost::Close(const WorkbookPtr& book) {
  app_.CloseWorkbook(book);
  UpdateCaption();
}

void AppHost::Activate(const WorkbookPtr& book) {
  app_.ActivateWorkbook(book);
  UpdateCaption();
}

void AppHost::Type(const Range& target, const std::string& text) {
  target.SetValue(Value::Text(text), WriteMode::Typed);
  std::string format = TypedInputFormat(text);
  if (!format.empty()) target.SetNumberFormatLocal(format);
}

void AppHost::UpdateCaption() {
  WorkbookPtr book = app_.ActiveWorkbook();
  app_.SetCaption(book ? std::string(kProgramCaption) + " - " + book->Name() : kProgramCaption);
}

}  // namespace sp::desktop
