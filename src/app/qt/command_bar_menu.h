#pragma once
// A toolbar drawn from one of the host's command bars: popups become drop-down menus, buttons
// become actions with their face icons, and a control that begins a group gets a separator.

#include <QIcon>
#include <QPointer>
#include <QToolBar>
#include <functional>
#include <string>
#include <vector>

#include "host/commandbars.h"

class QMenu;

namespace sp::desktop {

// The project's own small icon for a command-bar face; a plain square for a face it lacks.
QIcon FaceIcon(int faceId);
// The faces the project draws.
bool HasFaceIcon(int faceId);

class CommandBarToolBar : public QToolBar {
  Q_OBJECT

 public:
  // `click` runs a click on a control (the main window guards it as a user action).
  CommandBarToolBar(CommandBars& bars, std::string barName,
                    std::function<void(const ControlPtr&)> click, QWidget* parent = nullptr);

  // Draws the bar again from the command bar as it is now.
  void Rebuild();
  const std::string& BarName() const { return barName_; }

 private:
  void Fill(QMenu* menu, const CommandBarControls& controls);
  QAction* ActionFor(const ControlPtr& c);

  CommandBars& bars_;
  std::string barName_;
  std::function<void(const ControlPtr&)> click_;
  std::vector<QPointer<QObject>> built_;  // what the last rebuild made
};

}  // namespace sp::desktop
