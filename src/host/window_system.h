#pragma once
// Tool windows and the window system they live in: finding top-level windows, owners,
// animation, modeless showing, message boxes and a clock.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/controls.h"

namespace sp {

class Application;
class ToolWindow;
using WindowHandle = std::intptr_t;

constexpr int vbOKOnly = 0;
constexpr int vbYesNo = 4;
constexpr int vbCritical = 16;
constexpr int vbQuestion = 32;
constexpr int vbExclamation = 48;
constexpr int vbInformation = 64;
constexpr int vbYes = 6;
constexpr int vbNo = 7;
constexpr int vbDefaultButton2 = 256;
constexpr int GWL_HWNDPARENT = -8;
constexpr int AW_CENTER = 0x10;
constexpr int AW_ACTIVATE = 0x20000;
constexpr const char* kMessageTitle = "系统提示";

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The top-level window whose title is exactly `title`; 0 when none.
  virtual WindowHandle FindWindowByTitle(const std::string& title) = 0;
  // Creates the platform window of a tool window (on its first load).
  virtual WindowHandle CreateToolWindow(ToolWindow& w) = 0;
  virtual void SetOwner(WindowHandle w, WindowHandle owner) = 0;
  virtual void Animate(WindowHandle w, int milliseconds, int flags) = 0;
  virtual void ShowModeless(const std::shared_ptr<ToolWindow>& w) = 0;
  virtual void Hide(ToolWindow& w) = 0;
  virtual void Destroy(ToolWindow& w) = 0;  // the window unloads
  // A modal message box; returns the button pressed (1 = OK).
  virtual int MessageBox(const std::string& text, int style, const std::string& title) = 0;
  // Seconds since midnight, with fractions.
  virtual double Clock() = 0;
};

// Shows a message box through the application's window system (no-op without one).
int MsgBox(Application& app, const std::string& text, int style,
           const std::string& title = kMessageTitle);

// The description text of a failure as an error frame or the host shows it.
std::string FailureText(const std::exception_ptr& failure);

// The host's own guard around a user action (a menu click, a window event): a failure that
// escapes the action is shown in a message box (critical icon, the application's caption as
// title) and goes no further, so the host keeps running. Everything the action changes forms
// one undo step. Returns false after a failure.
bool RunUserAction(Application& app, const std::function<void()>& action);

enum class StartPosition { CenterScreen, CenterOwner };

// Base of every tool window: a new instance per opening, loaded on the first touch of its
// handle, shown modeless, living until it is unloaded.
class ToolWindow : public std::enable_shared_from_this<ToolWindow> {
 public:
  ToolWindow(Application& app, std::string className);
  virtual ~ToolWindow();
  ToolWindow(const ToolWindow&) = delete;
  ToolWindow& operator=(const ToolWindow&) = delete;

  const std::string& ClassName() const { return className_; }
  Application& App() const { return app_; }

  // Reading the handle loads the window (its load handler runs here).
  WindowHandle Handle();
  bool Loaded() const { return loaded_; }
  bool Visible() const { return visible_; }
  bool Unloaded() const { return unloaded_; }
  WindowHandle Owner() const { return owner_; }
  void SetOwnerHandle(WindowHandle h) { owner_ = h; }

  std::string caption;
  int width = 4800, height = 3600;  // twips
  bool fixedBorder = true;
  bool maxButton = false;
  StartPosition startPosition = StartPosition::CenterScreen;
  std::string defaultButton = "CancelButton";
  Font font;

  void Hide();
  void Show();  // modeless
  // Drops the window's state and closes it; the instance answers nothing afterwards.
  void Unload();
  // Enter: presses the default button.
  void PressDefault();

  Control* FindControl(const std::string& name) const;
  template <class T>
  T& Get(const std::string& name) const {
    return dynamic_cast<T&>(ControlOrThrow(name));
  }
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }

 protected:
  template <class T>
  T& Add(const std::string& name) {
    auto c = std::make_unique<T>(name);
    T& ref = *c;
    AddControl(std::move(c));
    return ref;
  }
  virtual void OnLoad() = 0;
  virtual void OnUnload() {}

 private:
  Control& ControlOrThrow(const std::string& name) const;
  void AddControl(std::unique_ptr<Control> c);

  Application& app_;
  std::string className_;
  std::vector<std::unique_ptr<Control>> controls_;
  WindowHandle handle_ = 0;
  WindowHandle owner_ = 0;
  bool loaded_ = false, visible_ = false, unloaded_ = false;
};

// A window system without a screen: it records what it is asked, answers message boxes with
// their default button (OK; Yes of a yes/no question unless No is its default) and keeps the open
// tool windows in opening order. Used by tests and the command line.
class HeadlessWindowSystem : public WindowSystem {
 public:
  explicit HeadlessWindowSystem(std::string mainTitle = "suanpan");
  WindowHandle MainWindow() const { return 1; }
  void SetMainTitle(std::string t) { mainTitle_ = std::move(t); }

  WindowHandle FindWindowByTitle(const std::string& title) override;
  WindowHandle CreateToolWindow(ToolWindow& w) override;
  void SetOwner(WindowHandle w, WindowHandle owner) override;
  void Animate(WindowHandle w, int milliseconds, int flags) override;
  void ShowModeless(const std::shared_ptr<ToolWindow>& w) override;
  void Hide(ToolWindow& w) override;
  void Destroy(ToolWindow& w) override;
  int MessageBox(const std::string& text, int style, const std::string& title) override;
  double Clock() override;

  struct Message {
    std::string text;
    int style;
    std::string title;
  };
  const std::vector<Message>& Messages() const { return messages_; }
  void ClearMessages() { messages_.clear(); }
  // Every call in order, e.g. "SetOwner 2 1", "Animate 2 1000 131088".
  const std::vector<std::string>& Log() const { return log_; }
  // Windows ever shown, in opening order (unloaded ones stay, marked Unloaded()).
  const std::vector<std::shared_ptr<ToolWindow>>& Windows() const { return windows_; }
  // Called for every message box as it is shown (the script runner prints them).
  std::function<void(const Message&)> onMessage;
  // A fixed clock for tests; unset uses the environment's SUANPAN_CLOCK (seconds) when it is
  // set, else the real time of day.
  std::function<double()> clock;

 private:
  std::string mainTitle_;
  WindowHandle next_ = 2;
  std::map<WindowHandle, std::weak_ptr<ToolWindow>> created_;
  std::vector<Message> messages_;
  std::vector<std::string> log_;
  std::vector<std::shared_ptr<ToolWindow>> windows_;
};

}  // namespace sp
