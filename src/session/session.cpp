#include "session/session.h"

#include <filesystem>

#include "host/calculation.h"
#include "host/commandbars.h"
#include "host/history.h"
#include "io/workbook_io.h"

namespace sp {

Session::Session()
    : ownApp_(std::make_unique<Application>()),
      headless_(std::make_unique<HeadlessWindowSystem>(ownApp_->Caption())),
      app_(ownApp_.get()),
      windows_(headless_.get()),
      addins_(std::make_unique<AddinManager>(*app_)) {
  app_->SetWindows(windows_);
}

Session::Session(Application& app, WindowSystem& windows)
    : app_(&app), windows_(&windows), addins_(std::make_unique<AddinManager>(app)) {
  app_->SetWindows(windows_);
}

Session::~Session() {
  if (started_) Close();
  addins_.reset();
  if (app_->Windows() == windows_) app_->SetWindows(nullptr);
}

std::vector<std::string> Session::StartAddins() {
  started_ = true;
  std::filesystem::path fallback = ProgramDir() / kAddinLibraryName;
  return addins_->ConnectAtStartup(fallback.string(), kAddinProgId);
}

void Session::Close() {
  started_ = false;
  addins_->DisconnectAll();
  app_->GetCommandBars().RemoveTemporary();
}

WorkbookPtr Session::NewWorkbook() { return app_->NewWorkbook(); }

WorkbookPtr Session::OpenWorkbook(const std::string& path) {
  WorkbookPtr book = io::OpenWorkbookTelling(*app_, path);
  if (fullCalculationOnOpen_) book->Calc().RecalculateAll();
  return book;
}

WorkbookPtr Session::ReadWorkbook(const std::string& path, std::vector<std::string>* notes) {
  // A private application of the reading thread: nothing the front end holds is touched.
  Application scratch;
  WorkbookPtr book = io::OpenWorkbook(scratch, path, notes);
  scratch.CloseWorkbook(book);
  book->SetApp(nullptr);
  return book;
}

WorkbookPtr Session::AddWorkbook(WorkbookPtr book) {
  book->SetApp(app_);
  app_->AddWorkbook(book);
  if (fullCalculationOnOpen_) book->Calc().RecalculateAll();
  return book;
}

namespace {

// `path` made absolute with its symbolic links and dot parts resolved as far as it exists.
std::filesystem::path Resolved(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::absolute(path, ec).lexically_normal() : p;
}

}  // namespace

std::string Session::LossQuestion(const Workbook& book, const std::string& path) {
  if (book.LossNotice().empty() || book.SourcePath().empty() || path.empty()) return {};
  if (Resolved(path) != Resolved(book.SourcePath())) return {};
  return "“" + std::filesystem::path(book.SourcePath()).filename().string() + "”：" +
         book.LossNotice() + "是否仍要保存并替换原文件？";
}

bool Session::SaveWorkbook(Workbook& book, const std::string& path) {
  std::string question = LossQuestion(book, path);
  if (!question.empty() && !io::AskYesNo(*app_, question)) return false;
  io::SaveWorkbook(book, path, [&](const std::string& q) { return io::AskYesNo(*app_, q); });
  // The file written over no longer holds what was lost: later saves have nothing to ask.
  if (!question.empty()) book.SetSource(book.SourcePath(), {});
  return true;
}

void Session::CloseWorkbook(const WorkbookPtr& book) { app_->CloseWorkbook(book); }

std::vector<std::string> Session::TakeCircular() {
  std::vector<std::string> cells;
  for (const WorkbookPtr& book : app_->Workbooks())
    for (std::string& a : book->Calc().TakeCircular()) cells.push_back(std::move(a));
  return cells;
}

void Session::Type(const Range& cell, const std::string& text) { cell.Enter(text); }

History* Session::ActiveHistory() const {
  WorkbookPtr book = app_->ActiveWorkbook();
  return book ? book->GetHistory() : nullptr;
}

bool Session::Undo() {
  History* h = ActiveHistory();
  return h && h->Undo();
}

bool Session::Redo() {
  History* h = ActiveHistory();
  return h && h->Redo();
}

bool Session::CanUndo() const {
  const History* h = ActiveHistory();
  return h && h->CanUndo();
}

bool Session::CanRedo() const {
  const History* h = ActiveHistory();
  return h && h->CanRedo();
}

}  // namespace sp
