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
  return addins_.ConnectAtStartup(fallback, kAddinProgId);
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
