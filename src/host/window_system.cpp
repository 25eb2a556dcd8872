/*
 * Carries tool windows from creation to unloading, guards user actions against failures, and
 * offers a window system that works without a screen. A tool window gets its platform window and
 * its load handler on the first call of Handle(), which Show and Hide also go through, and once
 * unloaded it cannot be loaded again. ToolWindow keeps the state flags, while the WindowSystem is
 * told of each step and may be absent, in which case handles stay 0. The headless version writes
 * the calls to a log and answers message boxes itself.
 */
#include "host/window_system.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "host/calculation.h"
#include "host/errors.h"
#include "host/workbook.h"

namespace sp {

int MsgBox(Application& app, const std::string& text, int style, const std::string& title) {
  // What the message reports is on the sheets as it appears: formulas reading what was just
  // written show their new values.
  try {
    CalculatePending(app);
  } catch (...) {
    // The message still appears; the formulas stay pending for the end of the action.
  }
  if (WindowSystem* ws = app.Windows()) return ws->MessageBox(text, style, title);
  // Without a window system the answer is 1, the same value as the OK button.
  return 1;
}

// Rethrows the stored exception so that the catch clauses can sort it by type, which means
// `failure` must not be null. Clauses are tried in order, so bad_alloc has to stand before its
// base std::exception.
std::string FailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HostError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return "内存不足，无法完成此操作。";
  } catch (const std::exception& e) {
    return std::string("程序内部错误，操作未能完成（") + e.what() + "）。";
  } catch (...) {
    return "发生未知错误。";
  }
}

bool RunUserAction(Application& app, const std::function<void()>& action) {
  // Everything the action changes, in every workbook, forms one undo step.
  Application::Action scope(app);
  try {
    action();
    return true;
  } catch (...) {
    // The message box appears while `scope` is still open, so the recalculation MsgBox runs first
    // belongs to the same action.
    std::string text = FailureText(std::current_exception());
    try {
      MsgBox(app, text, vbCritical, app.Caption());
    } catch (...) {
      // Nothing more can be shown.
    }
  }
  return false;
}

ToolWindow::ToolWindow(Application& app, std::string className)
    : app_(app), className_(std::move(className)) {}

ToolWindow::~ToolWindow() = default;

WindowHandle ToolWindow::Handle() {
  if (unloaded_) throw HostError("窗口“" + caption + "”已关闭。");
  if (!loaded_) {
    // Set before OnLoad runs, so a load handler that reads Handle() gets the handle instead of
    // starting a second load.
    loaded_ = true;
    WindowSystem* ws = app_.Windows();
    if (ws) handle_ = ws->CreateToolWindow(*this);
    try {
      OnLoad();
    } catch (...) {
      // A window whose load fails does not open; its platform window goes with it.
      unloaded_ = true;
      if (ws) ws->Destroy(*this);
      throw;
    }
  }
  return handle_;
}

void ToolWindow::Hide() {
  if (unloaded_) return;
  // Loads a window that was not yet loaded, so hiding can run the load handler. An unloaded window
  // is ignored here, whereas Show throws through Handle().
  Handle();
  visible_ = false;
  if (WindowSystem* ws = app_.Windows()) ws->Hide(*this);
}

void ToolWindow::Show() {
  Handle();
  visible_ = true;
  if (WindowSystem* ws = app_.Windows()) ws->ShowModeless(shared_from_this());
}

void ToolWindow::Unload() {
  if (unloaded_) return;
  auto keep = weak_from_this().lock();  // the window system may hold the last reference
  // Runs while unloaded_ is still false, so the handler can still use Handle(). If it throws, the
  // window stays open.
  OnUnload();
  unloaded_ = true;
  visible_ = false;
  if (WindowSystem* ws = app_.Windows()) ws->Destroy(*this);
}

void ToolWindow::PressDefault() {
  // A missing name or a control of another type gives null from the cast, and nothing happens.
  if (auto* b = dynamic_cast<CommandButton*>(FindControl(defaultButton))) b->Click();
}

Control* ToolWindow::FindControl(const std::string& name) const {
  for (const auto& c : controls_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

Control& ToolWindow::ControlOrThrow(const std::string& name) const {
  Control* c = FindControl(name);
  if (!c) throw HostError("窗口中没有名为“" + name + "”的控件。");
  return *c;
}

void ToolWindow::AddControl(std::unique_ptr<Control> c) {
  if (auto* ob = dynamic_cast<OptionButton*>(c.get())) {
    // Option buttons of one container exclude each other.
    ob->onChosen = [this](OptionButton& chosen) {
      // With options A and B in one container and C in another, choosing A clears B and leaves C
      // alone. The chosen button's own value is not touched here.
      for (const auto& other : controls_) {
        auto* o = dynamic_cast<OptionButton*>(other.get());
        if (o && o != &chosen && o->container == chosen.container) o->value_ = false;
      }
    };
  }
  controls_.push_back(std::move(c));
}

HeadlessWindowSystem::HeadlessWindowSystem(std::string mainTitle)
    : mainTitle_(std::move(mainTitle)) {}

WindowHandle HeadlessWindowSystem::FindWindowByTitle(const std::string& title) {
  log_.push_back("FindWindow " + title);
  return title == mainTitle_ ? MainWindow() : 0;
}

WindowHandle HeadlessWindowSystem::CreateToolWindow(ToolWindow& w) {
  WindowHandle h = next_++;
  // A weak reference, so this map does not keep a closed window alive. Handles start at 2 because
  // 1 is the main window.
  created_[h] = w.weak_from_this();
  log_.push_back("Create " + std::to_string(h) + " " + w.ClassName());
  return h;
}

void HeadlessWindowSystem::SetOwner(WindowHandle w, WindowHandle owner) {
  log_.push_back("SetOwner " + std::to_string(w) + " " + std::to_string(owner));
  auto it = created_.find(w);
  if (it == created_.end()) return;
  if (auto win = it->second.lock(); win && !win->Unloaded()) win->SetOwnerHandle(owner);
}

void HeadlessWindowSystem::Animate(WindowHandle w, int ms, int flags) {
  log_.push_back("Animate " + std::to_string(w) + " " + std::to_string(ms) + " " +
                 std::to_string(flags));
}

void HeadlessWindowSystem::ShowModeless(const std::shared_ptr<ToolWindow>& w) {
  log_.push_back("Show " + std::to_string(w->Handle()));
  // Showing a window again is logged but keeps its first place in the list.
  for (auto& win : windows_)
    if (win == w) return;
  windows_.push_back(w);
}

void HeadlessWindowSystem::Hide(ToolWindow& w) {
  log_.push_back("Hide " + std::to_string(w.Handle()));
}

// Logs the class name because Handle() throws by now: ToolWindow sets unloaded_ before it calls
// Destroy.
void HeadlessWindowSystem::Destroy(ToolWindow& w) { log_.push_back("Destroy " + w.ClassName()); }

int HeadlessWindowSystem::MessageBox(const std::string& text, int style, const std::string& title) {
  messages_.push_back(Message{text, style, title});
  if (onMessage) onMessage(messages_.back());
  // The low four bits select the buttons. Style 292 (4 + 32 + 256) masks to 4, a yes/no question,
  // and bit 256 makes the answer vbNo; style 36 gives vbYes.
  if ((style & 0x0F) == vbYesNo) return (style & vbDefaultButton2) ? vbNo : vbYes;
  return 1;
}

double HeadlessWindowSystem::Clock() {
  if (clock) return clock();
  // A fixed time of day for reproducible runs (script tests): SUANPAN_CLOCK=SECONDS.
  if (const char* fixed = std::getenv("SUANPAN_CLOCK")) {
    char* end = nullptr;
    double seconds = std::strtod(fixed, &end);
    // Accepted only when the whole text is a number: "43200" is noon, while "12:00" stops at the
    // colon and falls through to the real clock.
    if (end != fixed && *end == '\0') return seconds;
  }
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // Taken from the same `now` as the whole seconds, so the two belong together. 13:05:30.25 gives
  // 46800 + 300 + 30 + 0.25 = 47130.25.
  double frac = std::chrono::duration<double>(now.time_since_epoch()).count();
  frac -= static_cast<double>(static_cast<long long>(frac));
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + frac;
}

}  // namespace sp
