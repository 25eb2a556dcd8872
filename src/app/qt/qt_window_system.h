#pragma once
// The window system of the desktop app: tool windows as real top-level windows, owners,
// the grow-from-centre animation, modal message boxes and the clock.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/window_system.h"

namespace sp::desktop {

class ToolWindowWidget;

class QtWindowSystem : public QObject, public WindowSystem {
  Q_OBJECT

 public:
  explicit QtWindowSystem(Application& app, QObject* parent = nullptr);
  ~QtWindowSystem() override;

  // The host's main window: it gets a handle and owns the tool windows that name it.
  WindowHandle RegisterMainWindow(QWidget* main);
  QWidget* WidgetOf(WindowHandle h) const;
  // The widget showing a tool window; nullptr once it has closed.
  ToolWindowWidget* WidgetFor(const ToolWindow& w) const;
  // The tool windows shown and not yet unloaded, in opening order.
  std::vector<std::shared_ptr<ToolWindow>> OpenWindows() const;

  // Brings every open tool window's widgets up to date with its control models.
  void SyncAll();

  WindowHandle FindWindowByTitle(const std::string& title) override;
  WindowHandle CreateToolWindow(ToolWindow& w) override;
  void SetOwner(WindowHandle w, WindowHandle owner) override;
  void Animate(WindowHandle w, int milliseconds, int flags) override;
  void ShowModeless(const std::shared_ptr<ToolWindow>& w) override;
  void Hide(ToolWindow& w) override;
  void Destroy(ToolWindow& w) override;
  int MessageBox(const std::string& text, int style, const std::string& title) override;
  double Clock() override;

  // The length of the opening animation; negative takes what the caller asks.
  int animationOverrideMs = -1;

  struct Message {
    std::string text;
    int style;
    std::string title;
  };
  const std::vector<Message>& Messages() const { return messages_; }
  // When set, answers message boxes instead of showing them (tests).
  std::function<int(const Message&)> answerMessage;

 signals:
  // After a widget's event has run its handlers (tool runs included).
  void userActionDone();
  void messageShown(const QString& text);

 private:
  WindowHandle Register(QWidget* w);
  void AfterEvent();

  Application& app_;
  WindowHandle next_ = 1;
  std::map<WindowHandle, QPointer<QWidget>> handles_;
  std::map<const ToolWindow*, QPointer<ToolWindowWidget>> widgets_;
  std::vector<std::shared_ptr<ToolWindow>> open_;
  std::vector<std::shared_ptr<ToolWindow>> closing_;  // released when their widgets have gone
  std::vector<Message> messages_;
};

}  // namespace sp::desktop
