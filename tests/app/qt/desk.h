#pragma once
// The desktop app as a test drives it: the host, the window system and the main window with one
// new workbook, the add-in connected as at start-up. Tool windows open without animation and
// message boxes are noted and answered with OK.

#include <QAction>
#include <QHeaderView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/app_host.h"
#include "app/qt/command_bar_menu.h"
#include "app/qt/control_renderer.h"
#include "app/qt/grid_view.h"
#include "app/qt/qt_window_system.h"
#include "app/qt/sheet_model.h"
#include "app/qt/workbook_view.h"
#include "app/qt/workbook_window.h"

namespace sp::desktop::test {

struct Desk {
  // `ownerFound` false: the application's caption differs from the main window's title when the
  // add-in connects, so it finds no owner for its windows.
  explicit Desk(bool ownerFound = true) {
    InstallFontSubstitutes();
    ws.animationOverrideMs = 0;
    ws.answerMessage = [](const QtWindowSystem::Message&) { return 1; };
    window = std::make_unique<WorkbookWindow>(host, ws);
    ws.RegisterMainWindow(window.get());
    window->answerUnsaved = [](WorkbookView*) { return 1; };
    window->NewWorkbook();
    window->show();
    if (!ownerFound) host.App().SetCaption("另一个标题");
    problems = host.StartAddins();
    window->RebuildCommandBars();
  }
  ~Desk() {
    for (const auto& w : ws.OpenWindows()) RunUserAction(host.App(), [&] { w->Unload(); });
    host.StopAddins();
    window.reset();
  }

  WorkbookView* View() const { return window->CurrentView(); }
  GridView* Grid() const { return View()->Grid(); }
  SheetModel* Model() const { return View()->Model(); }
  WorksheetPtr Sheet() const { return host.App().ActiveWorksheet(); }

  // Types into a cell through the grid's model, as the cell editor does.
  void Type(int row, int col, const QString& text) const {
    QVERIFY(Model()->setData(Model()->index(row - 1, col - 1), text));
  }
  // A click on a cell of the grid, with modifier keys.
  void ClickCell(int row, int col, Qt::KeyboardModifiers mods = Qt::NoModifier) const {
    Grid()->scrollTo(Model()->index(row - 1, col - 1));
    QRect r = Grid()->visualRect(Model()->index(row - 1, col - 1));
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, mods, r.center());
  }
  // A press on cell (r1, c1) dragged to cell (r2, c2).
  void DragCells(int r1, int c1, int r2, int c2, Qt::KeyboardModifiers mods = {}) const {
    QPoint from = Grid()->visualRect(Model()->index(r1 - 1, c1 - 1)).center();
    QPoint to = Grid()->visualRect(Model()->index(r2 - 1, c2 - 1)).center();
    QTest::mousePress(Grid()->viewport(), Qt::LeftButton, mods, from);
    QMouseEvent move(QEvent::MouseMove, to, Grid()->viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, mods);
    QCoreApplication::sendEvent(Grid()->viewport(), &move);
    QTest::mouseRelease(Grid()->viewport(), Qt::LeftButton, mods, to);
  }
  // A press on a header section, dragged to another (columns when `columns`, else rows).
  void DragHeader(bool columns, int from, int to, Qt::KeyboardModifiers mods = {}) const {
    QHeaderView* h = columns ? Grid()->horizontalHeader() : Grid()->verticalHeader();
    auto at = [&](int i) {
      int mid = h->sectionViewportPosition(i - 1) + h->sectionSize(i - 1) / 2;
      return columns ? QPoint(mid, h->height() / 2) : QPoint(h->width() / 2, mid);
    };
    QTest::mousePress(h->viewport(), Qt::LeftButton, mods, at(from));
    QMouseEvent move(QEvent::MouseMove, at(to), h->viewport()->mapToGlobal(at(to)), Qt::NoButton,
                     Qt::LeftButton, mods);
    QCoreApplication::sendEvent(h->viewport(), &move);
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, mods, at(to));
  }
  std::string HostSelection() const {
    Selection s = host.App().GetSelection();
    return s.IsRange() ? s.AsRange().Address() : s.TypeName();
  }

  // The toolbar's action for a tool button, by its tag.
  QAction* ToolAction(const QString& tag) const {
    for (QAction* a : window->StandardBar()->findChildren<QAction*>())
      if (a->data().toString() == tag) return a;
    return nullptr;
  }
  // Clicks a tool's menu button and answers the widget of the window it opened.
  ToolWindowWidget* OpenTool(const QString& tag) {
    QAction* a = ToolAction(tag);
    if (!a) return nullptr;
    size_t before = ws.OpenWindows().size();
    a->trigger();
    auto open = ws.OpenWindows();
    if (open.size() != before + 1) return nullptr;
    return ws.WidgetFor(*open.back());
  }

  Application app;
  QtWindowSystem ws{app};
  Session session{app, ws};
  AppHost host{session};
  std::unique_ptr<WorkbookWindow> window;
  std::vector<std::string> problems;
};

}  // namespace sp::desktop::test
