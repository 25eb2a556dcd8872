/*
 * Gives tool window models real Qt windows and hands out the numeric handles by which callers
 * refer to them. CreateToolWindow builds the widget, ShowModeless lists the model in open_ and
 * shows it, and Destroy takes both out again. A widget's event ends in AfterEvent, which syncs the
 * widgets of the open models before it signals userActionDone. Widgets are held by QPointer, so a
 * lookup gives null once Qt has deleted one.
 */
#include "app/qt/qt_window_system.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "app/qt/control_renderer.h"
#include "host/workbook.h"

namespace sp::desktop {

QtWindowSystem::QtWindowSystem(Application& app, QObject* parent) : QObject(parent), app_(app) {}

// A widget already deleted along with its Qt parent reads as null here and is not deleted a second
// time.
QtWindowSystem::~QtWindowSystem() {
  for (auto& [model, widget] : widgets_)
    if (widget) delete widget.data();
}

// A widget keeps the handle it was first given. Handles count up from 1, which leaves 0 to mean
// "no window".
WindowHandle QtWindowSystem::Register(QWidget* w) {
  for (const auto& [h, widget] : handles_)
    if (widget == w) return h;
  WindowHandle h = next_++;
  handles_[h] = w;
  return h;
}

WindowHandle QtWindowSystem::RegisterMainWindow(QWidget* main) { return Register(main); }

QWidget* QtWindowSystem::WidgetOf(WindowHandle h) const {
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : it->second.data();
}

ToolWindowWidget* QtWindowSystem::WidgetFor(const ToolWindow& w) const {
  auto it = widgets_.find(&w);
  return it == widgets_.end() ? nullptr : it->second.data();
}

std::vector<std::shared_ptr<ToolWindow>> QtWindowSystem::OpenWindows() const {
  std::vector<std::shared_ptr<ToolWindow>> open;
  for (const auto& w : open_)
    if (!w->Unloaded()) open.push_back(w);
  return open;
}

void QtWindowSystem::SyncAll() {
  for (const auto& w : open_)
    if (ToolWindowWidget* widget = WidgetFor(*w)) widget->SyncFromModel();
}

void QtWindowSystem::AfterEvent() {
  SyncAll();
  emit userActionDone();
}

WindowHandle QtWindowSystem::FindWindowByTitle(const std::string& title) {
  const QString wanted = QString::fromStdString(title);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowTitle() == wanted && !qobject_cast<ToolWindowWidget*>(w)) return Register(w);
  }
  return 0;
}

WindowHandle QtWindowSystem::CreateToolWindow(ToolWindow& w) {
  auto* widget = new ToolWindowWidget(w, [this] { AfterEvent(); });
  widgets_[&w] = widget;
  return Register(widget);
}

void QtWindowSystem::SetOwner(WindowHandle w, WindowHandle owner) {
  QWidget* widget = WidgetOf(w);
  if (!widget) return;
  // Owner 0, or a handle whose widget has gone, leaves the window without an owner. The flags are
  // passed again because setParent without them would turn the window into an embedded child.
  QWidget* ownerWidget = owner ? WidgetOf(owner) : nullptr;
  // An owned window stays above its owner and is minimised and closed with it.
  widget->setParent(ownerWidget, widget->windowFlags());
}

void QtWindowSystem::Animate(WindowHandle w, int milliseconds, int flags) {
  QWidget* widget = WidgetOf(w);
  if (!widget) return;
  // Nothing moves yet: the length waits in a property until ShowModeless reads it.
  widget->setProperty("suanpanAnimateMs", milliseconds);
  widget->setProperty("suanpanAnimateCenter", (flags & AW_CENTER) != 0);
}

void QtWindowSystem::ShowModeless(const std::shared_ptr<ToolWindow>& w) {
  if (std::find(open_.begin(), open_.end(), w) == open_.end()) open_.push_back(w);
  ToolWindowWidget* widget = WidgetFor(*w);
  if (!widget) return;
  widget->SyncFromModel();
  int ms = widget->property("suanpanAnimateMs").toInt();
  // Cleared once read, so showing the window again after a hide is not animated unless Animate is
  // called again.
  widget->setProperty("suanpanAnimateMs", 0);
  // The override only shortens: with 1000 asked, an override of 200 gives 200 and one of 2000
  // leaves 1000.
  if (animationOverrideMs >= 0) ms = std::min(ms, animationOverrideMs);
  if (widget->isVisible()) {
    widget->raise();
    widget->activateWindow();
  } else {
    widget->ShowAnimated(ms);
  }
}

// The model stays in open_, so OpenWindows still lists a hidden window.
void QtWindowSystem::Hide(ToolWindow& w) {
  if (ToolWindowWidget* widget = WidgetFor(w)) widget->hide();
}

void QtWindowSystem::Destroy(ToolWindow& w) {
  // The window's own handlers may still be running (its Cancel button unloads it): the model
  // is released only once its widget, whose events reach the model, has gone.
  auto it = std::find_if(open_.begin(), open_.end(), [&](const auto& p) { return p.get() == &w; });
  std::shared_ptr<ToolWindow> keep;
  if (it != open_.end()) {
    keep = *it;
    open_.erase(it);
  }
  ToolWindowWidget* widget = WidgetFor(w);
  // Both lookups forget the widget before it closes, so calls made during the close no longer find
  // it.
  widgets_.erase(&w);
  if (!widget) return;
  std::erase_if(handles_, [&](const auto& entry) { return entry.second == widget; });
  if (keep) {
    closing_.push_back(keep);
    // The raw pointer only identifies the entry to drop; closing_ holds the owning reference until
    // then.
    connect(widget, &QObject::destroyed, this, [this, model = keep.get()] {
      std::erase_if(closing_, [&](const auto& p) { return p.get() == model; });
    });
  }
  widget->CloseForUnload();
}

int QtWindowSystem::MessageBox(const std::string& text, int style, const std::string& title) {
  // Recorded and signalled before any answer, so Messages() also holds boxes that answerMessage
  // handles.
  messages_.push_back(Message{text, style, title});
  emit messageShown(QString::fromStdString(text));
  if (answerMessage) return answerMessage(messages_.back());
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The style packs several choices into one number. For 292 (4 + 32 + 256), the mask 0x70 gives
  // 32, the question icon, 0x0F gives 4, vbYesNo, and 0xF00 gives 256, vbDefaultButton2.
  switch (style & 0x70) {
    case vbCritical:
      icon = QMessageBox::Critical;
      break;
    case 32:
      icon = QMessageBox::Question;
      break;
    case vbExclamation:
      icon = QMessageBox::Warning;
      break;
    case vbInformation:
      icon = QMessageBox::Information;
      break;
    default:
      break;
  }
  QWidget* parent = QApplication::activeWindow();
  bool yesNo = (style & 0x0F) == vbYesNo;
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text),
                  yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
  if (yesNo) {
    box.button(QMessageBox::Yes)->setText("是");
    box.button(QMessageBox::No)->setText("否");
    // The first button unless the style names the second.
    box.setDefaultButton((style & 0xF00) == vbDefaultButton2 ? QMessageBox::No : QMessageBox::Yes);
  } else {
    box.button(QMessageBox::Ok)->setText("确定");
  }
  box.setWindowModality(Qt::ApplicationModal);
  int answer = box.exec();
  if (yesNo) return answer == QMessageBox::Yes ? vbYes : vbNo;
  return 1;
}

// Seconds since local midnight with their fraction: 13:30:15.25 gives 48615.25. The fraction comes
// from the system clock, as std::tm holds whole seconds only.
double QtWindowSystem::Clock() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  double frac = std::chrono::duration<double>(now.time_since_epoch()).count();
  frac -= static_cast<double>(static_cast<long long>(frac));
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + frac;
}

}  // namespace sp::desktop
