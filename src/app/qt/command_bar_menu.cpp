/*
 * Turns a host command bar into toolbar widgets and paints the small icons for its buttons.
 * Rebuild throws away what the previous pass made, looks the bar up by name and walks its
 * controls: a popup becomes a button with a menu that Fill populates recursively, and other
 * controls become actions made by ActionFor. A triggered action hands its control to the click
 * callback given at construction. The icons come from a table of paint functions keyed by face
 * number.
 */
#include "app/qt/command_bar_menu.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>
#include <map>
#include <memory>
#include <utility>

namespace sp::desktop {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Every face is drawn on a 16 x 16 grid with the same pen and palette, then scaled.
const QColor kInk(0x33, 0x33, 0x33);
const QColor kBlue(0x2B, 0x6C, 0xC4);
const QColor kGreen(0x2E, 0x8B, 0x57);
const QColor kRed(0xC6, 0x28, 0x28);
const QColor kYellow(0xF2, 0xC1, 0x1D);
const QColor kPaper(0xFF, 0xFF, 0xFF);

// Leaves the ink pen and the paper brush set on the painter, so a face that wants other colours
// afterwards sets its own.
void Sheet(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(r);
}

using Painter = void (*)(QPainter&);

// The table is built on first use and shared by later lookups. The lambdas capture nothing, which
// is what lets them convert to the plain function pointer type. They need not restore pen or
// brush, because DrawFace gives each drawing a new painter.
const std::map<int, Painter>& Faces() {
  static const std::map<int, Painter> faces = {
      // Salary slips: a sheet cut into heading and employee strips.
      {637,
       [](QPainter& p) {
         Sheet(p, QRectF(2.5, 1.5, 11, 13));
         // The sheet's outline is one unit wide and centred on 2.5, so it covers 2 to 3; the fill
         // starts at 3 and leaves the outline whole.
         p.fillRect(QRectF(3, 2, 10, 2), kBlue);
         p.fillRect(QRectF(3, 8, 10, 2), kBlue);
         p.setPen(QPen(kInk, 1, Qt::DashLine));
         p.drawLine(QPointF(1, 7), QPointF(15, 7));
         p.drawLine(QPointF(1, 13), QPointF(15, 13));
       }},
      // Income tax: a percent sign.
      {50,
       [](QPainter& p) {
         p.setPen(QPen(kRed, 1.6));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QRectF(2.5, 2.5, 3.5, 3.5));
         p.drawEllipse(QRectF(10, 10, 3.5, 3.5));
         p.drawLine(QPointF(13, 2.5), QPointF(3, 13.5));
       }},
      // Cash: a banknote with a coin.
      {384,
       [](QPainter& p) {
         p.setPen(QPen(kGreen.darker(130), 1));
         p.setBrush(kGreen.lighter(160));
         p.drawRect(QRectF(1.5, 3.5, 11, 7));
         p.drawEllipse(QRectF(5, 5, 4, 4));
         p.setBrush(kYellow);
         p.setPen(QPen(kYellow.darker(150), 1));
         p.drawEllipse(QRectF(9, 8.5, 6, 6));
       }},
      // Cross-check: two overlapping areas and a tick.
      {178,
       [](QPainter& p) {
         Sheet(p, QRectF(1.5, 1.5, 8, 8));
         // The second square covers the corner of the first from 6.5 to 9.5 on both axes and is
         // outlined with the pen Sheet left behind.
         p.setBrush(kBlue.lighter(170));
         p.drawRect(QRectF(6.5, 6.5, 8, 8));
         p.setPen(QPen(kGreen, 2));
         p.drawLine(QPointF(8, 11), QPointF(10, 13));
         p.drawLine(QPointF(10, 13), QPointF(14, 7.5));
       }},
      // Unique records by rows: a funnel over horizontal rows.
      {665,
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(kBlue.lighter(150));
         QPainterPath funnel;
         funnel.moveTo(1.5, 1.5);
         funnel.lineTo(10.5, 1.5);
         funnel.lineTo(7, 6);
         funnel.lineTo(7, 9);
         funnel.lineTo(5, 10);
         funnel.lineTo(5, 6);
         funnel.closeSubpath();
         p.drawPath(funnel);
         p.fillRect(QRectF(8, 10, 7, 1.6), kInk);
         p.fillRect(QRectF(8, 13, 7, 1.6), kInk);
       }},
      // Unique records by columns: a funnel over vertical columns.
      {667,
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(kBlue.lighter(150));
         QPainterPath funnel;
         funnel.moveTo(1.5, 1.5);
         funnel.lineTo(10.5, 1.5);
         funnel.lineTo(7, 6);
         funnel.lineTo(7, 9);
         funnel.lineTo(5, 10);
         funnel.lineTo(5, 6);
         funnel.closeSubpath();
         p.drawPath(funnel);
         p.fillRect(QRectF(10, 8, 1.6, 7), kInk);
         p.fillRect(QRectF(13, 8, 1.6, 7), kInk);
       }},
      // Mark repeated records: two rows, the repeated one highlighted.
      {499,
       [](QPainter& p) {
         Sheet(p, QRectF(1.5, 1.5, 13, 13));
         p.fillRect(QRectF(2, 4, 12, 3), kYellow);
         p.fillRect(QRectF(2, 10, 12, 3), kYellow);
         p.setPen(QPen(kInk, 1));
         p.drawLine(QPointF(2, 8.5), QPointF(14, 8.5));
       }},
      // Clear repeated data: an eraser.
      {47,
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(0xF4, 0x9A, 0xB0));
         QPolygonF eraser(
             {QPointF(2, 10), QPointF(8, 4), QPointF(14, 10), QPointF(10, 14), QPointF(6, 14)});
         p.drawPolygon(eraser);
         p.setBrush(kPaper);
         // Painted second, so that the white part covers the lower left of the pink shape.
         p.drawPolygon(QPolygonF(
             {QPointF(2, 10), QPointF(5, 7), QPointF(10, 12), QPointF(8, 14), QPointF(6, 14)}));
       }},
      // Fill repeated data: a down arrow into an empty row.
      {372,
       [](QPainter& p) {
         Sheet(p, QRectF(1.5, 1.5, 13, 13));
         p.fillRect(QRectF(2, 2, 12, 4), kBlue.lighter(150));
         p.setPen(QPen(kBlue, 2));
         p.drawLine(QPointF(8, 5), QPointF(8, 12.5));
         p.drawLine(QPointF(5, 9.5), QPointF(8, 12.5));
         p.drawLine(QPointF(11, 9.5), QPointF(8, 12.5));
       }},
      // Lookup: a magnifier.
      {46,
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1.5));
         p.setBrush(kBlue.lighter(175));
         p.drawEllipse(QRectF(2, 2, 8, 8));
         p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
       }},
      // Summary: a sigma.
      {263,
       [](QPainter& p) {
         p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
         p.setBrush(Qt::NoBrush);
         p.drawPolyline(QPolygonF(
             {QPointF(13, 3), QPointF(3, 3), QPointF(8.5, 8), QPointF(3, 13), QPointF(13, 13)}));
       }},
  };
  return faces;
}

QPixmap DrawFace(int faceId, int size) {
  QPixmap pm(size, size);
  // A new pixmap has undefined pixels; clearing it keeps the places a face does not paint
  // see-through.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the 16-unit grid to the pixmap: at size 24 the factor is 1.5, so a coordinate of 2 lands
  // on pixel 3.
  p.scale(size / 16.0, size / 16.0);
  auto it = Faces().find(faceId);
  if (it != Faces().end()) {
    it->second(p);
  } else {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(0xDD, 0xDD, 0xDD));
    p.drawRect(QRectF(3.5, 3.5, 9, 9));
  }
  return pm;
}

}  // namespace

bool HasFaceIcon(int faceId) { return Faces().count(faceId) > 0; }

QIcon FaceIcon(int faceId) {
  QIcon icon;
  // Each size is drawn afresh from the shapes, so Qt can choose a close match instead of
  // stretching one bitmap.
  for (int size : {16, 24, 32}) icon.addPixmap(DrawFace(faceId, size));
  return icon;
}

CommandBarToolBar::CommandBarToolBar(CommandBars& bars, std::string barName,
                                     std::function<void(const ControlPtr&)> click, QWidget* parent)
    : QToolBar(parent), bars_(bars), barName_(std::move(barName)), click_(std::move(click)) {
  setObjectName(Q(barName_));
  setWindowTitle(Q(barName_));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

// Makes the action for a control that is not a popup. The action is a child of the toolbar even
// when it is shown in a menu, so it is listed in built_ for the next Rebuild to delete.
QAction* CommandBarToolBar::ActionFor(const ControlPtr& c) {
  auto* action = new QAction(FaceIcon(c->FaceId()), Q(c->Caption()), this);
  built_.push_back(action);
  action->setData(Q(c->Tag()));
  // A weak pointer keeps the toolbar from holding a control alive. A click on a control that has
  // gone, or was marked deleted since the last Rebuild, does nothing.
  std::weak_ptr<CommandBarControl> weak = c;
  connect(action, &QAction::triggered, this, [this, weak] {
    if (ControlPtr control = weak.lock(); control && !control->IsDeleted()) click_(control);
  });
  return action;
}

void CommandBarToolBar::Fill(QMenu* menu, const CommandBarControls& controls) {
  for (const ControlPtr& c : controls.items()) {
    // A group begins with a separator, except at the top of a menu.
    if (c->BeginGroup() && !menu->actions().isEmpty()) menu->addSeparator();
    if (c->Type() == msoControlPopup) {
      // The submenu belongs to `menu` and is destroyed with it, so unlike the actions it needs no
      // entry in built_.
      QMenu* sub = menu->addMenu(Q(c->Caption()));
      sub->setObjectName(Q(c->Caption()));
      Fill(sub, std::as_const(*c).Controls());
    } else {
      menu->addAction(ActionFor(c));
    }
  }
}

void CommandBarToolBar::Rebuild() {
  clear();
  // clear() takes the actions off the bar without deleting those made by ActionFor, which would
  // pile up with each rebuild. Deletion is deferred so that a rebuild reached from a click does
  // not destroy the action whose signal is still being delivered. An entry is null if its object
  // has already been destroyed.
  for (QObject* o : built_)
    if (o) o->deleteLater();
  built_.clear();
  CommandBar* bar = nullptr;
  try {
    // The bar is looked up anew each time, so no pointer to it outlives a rebuild. If the lookup
    // throws, the toolbar stays empty, since its old content is already off.
    bar = &bars_.Item(barName_);
  } catch (...) {
    return;  // the bar has gone
  }
  for (const ControlPtr& c : bar->Controls().items()) {
    if (c->BeginGroup() && !actions().isEmpty()) addSeparator();
    if (c->Type() == msoControlPopup) {
      auto* menu = new QMenu(Q(c->Caption()), this);
      built_.push_back(menu);
      menu->setObjectName(Q(c->Caption()));
      Fill(menu, std::as_const(*c).Controls());
      auto* button = new QToolButton(this);
      // setMenu does not take ownership of the menu, so menu and button are listed separately for
      // deletion.
      built_.push_back(button);
      button->setObjectName(Q(c->Tag()));
      button->setText(Q(c->Caption()));
      button->setMenu(menu);
      // The button has no action of its own, so a press opens its menu at once.
      button->setPopupMode(QToolButton::InstantPopup);
      button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      addWidget(button);
    } else {
      addAction(ActionFor(c));
    }
  }
}

}  // namespace sp::desktop
