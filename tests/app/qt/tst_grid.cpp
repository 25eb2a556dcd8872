// The grid: its model over the sheet, selection as a user makes it, typing, the clipboard, the
// status bar, change notifications and screen updating, chart sheets.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include "desk.h"

using namespace sp;
using namespace sp::desktop;
using sp::desktop::test::Desk;

namespace {

// Key presses carrying text, Chinese characters included.
void TypeKeys(QWidget* w, const QString& text) {
  for (QChar ch : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), {});
}

}  // namespace

class GridTest : public QObject {
  Q_OBJECT

 private slots:
  void modelPassesTheItemModelTester() {
    Desk d;
    QCOMPARE(d.Model()->rowCount(), kMaxRows);
    QCOMPARE(d.Model()->columnCount(), kMaxCols);
    // The tester walks every cell after each change: it checks the same model over the top-left
    // corner of the sheet.
    SheetModel model(nullptr, 200, 12);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetTypeInto([&](const WorksheetPtr& s, int row, int col, const std::string& t) {
      d.host.Type(Range(s, Rect{row, col, row, col}), t);
    });
    model.SetSheet(d.Sheet());
    QVERIFY(model.setData(model.index(0, 0), "名称"));
    QVERIFY(model.setData(model.index(1, 1), "12.5"));
    QVERIFY(!model.setData(model.index(1, 1), "x", Qt::DisplayRole));
    d.Sheet()->RangeAt("B2").SetInteriorColorIndex(6);
    d.Sheet()->InsertColumns(1, 1);
    model.ColumnsChangedFrom(1);
    d.Sheet()->InsertRows(1, 2);
    model.RowsChangedFrom(1);
    model.CellsChanged(Rect{3, 3, 400, 400});  // past the model: clipped
    model.AllChanged();
    QCOMPARE(model.data(model.index(3, 2)).toString(), QString("12.5"));
    WorksheetPtr second = d.View()->Book()->Worksheets().Add();
    model.SetSheet(second);
    QCOMPARE(model.data(model.index(3, 2)).toString(), QString());
    model.SetSheet(d.View()->Book()->AddSheet("图表1", /*chart=*/true));
    QCOMPARE(model.rowCount(), 0);
    model.SetSheet(nullptr);
    QCOMPARE(model.columnCount(), 0);
    QCOMPARE(d.Model()->headerData(0, Qt::Horizontal).toString(), QString("A"));
    QCOMPARE(d.Model()->headerData(255, Qt::Horizontal).toString(), QString("IV"));
    QCOMPARE(d.Model()->headerData(65535, Qt::Vertical).toString(), QString("65536"));
  }

  void modelShowsTheSheetWithoutCopyingIt() {
    Desk d;
    WorksheetPtr s = d.Sheet();
    s->RangeAt("A1").SetValue(Value::Number(1234.5));
    s->RangeAt("A1").SetNumberFormatLocal("#,##0.00");
    s->RangeAt("B1").SetValue(Value::Text("文字"));
    s->RangeAt("C1").SetValue(Value::Boolean(true));
    s->SetStyleOf(Rect{1, 2, 1, 2}, [](Style& st) { st.bold = true; });
    s->RangeAt("B1").SetInteriorColorIndex(3);
    SheetModel* m = d.Model();
    struct Case {
      int col;
      QString display;
      Qt::Alignment align;
    };
    const Case cases[] = {
        {1, "1,234.50", Qt::AlignRight | Qt::AlignVCenter},
        {2, "文字", Qt::AlignLeft | Qt::AlignVCenter},
        {3, "TRUE", Qt::AlignHCenter | Qt::AlignVCenter},
    };
    for (const Case& c : cases) {
      QModelIndex i = m->index(0, c.col - 1);
      QCOMPARE(m->data(i).toString(), c.display);
      QCOMPARE(m->data(i, Qt::TextAlignmentRole).value<Qt::Alignment>(), c.align);
    }
    QCOMPARE(m->data(m->index(0, 0), Qt::EditRole).toString(), QString("1234.5"));
    QVERIFY(m->data(m->index(0, 1), Qt::FontRole).value<QFont>().bold());
    QCOMPARE(m->data(m->index(0, 1), Qt::BackgroundRole).value<QBrush>().color(),
             QColor(0xFF, 0x00, 0x00));
    // A change made by the host shows at once: the model reads the sheet itself.
    s->RangeAt("B1").SetValue(Value::Text("新"));
    QCOMPARE(m->data(m->index(0, 1)).toString(), QString("新"));
  }

  void selectionAsAUserMakesIt() {
    Desk d;
    d.ClickCell(2, 2);
    QCOMPARE(d.HostSelection(), std::string("$B$2"));
    d.ClickCell(4, 3, Qt::ShiftModifier);
    QCOMPARE(d.HostSelection(), std::string("$B$2:$C$4"));
    d.DragCells(6, 1, 7, 2, Qt::ControlModifier);
    QCOMPARE(d.HostSelection(), std::string("$B$2:$C$4,$A$6:$B$7"));
    d.DragHeader(true, 1, 3);
    QCOMPARE(d.HostSelection(), std::string("$A:$C"));
    d.DragHeader(false, 1, 5);
    QCOMPARE(d.HostSelection(), std::string("$1:$5"));
    d.DragHeader(true, 5, 5, Qt::ControlModifier);
    QCOMPARE(d.HostSelection(), std::string("$1:$5,$E:$E"));
    QTest::keyClick(d.Grid(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(d.HostSelection(), std::string("$1:$65536"));
    d.ClickCell(3, 3);
    QTest::keyClick(d.Grid(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(d.Grid(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(d.HostSelection(), std::string("$C$3:$D$4"));
    QTest::keyClick(d.Grid(), Qt::Key_Down);
    QCOMPARE(d.HostSelection(), std::string("$C$4"));
  }

  void aSelectionMadeByTheHostShowsInTheGrid() {
    Desk d;
    Range(d.Sheet(), std::vector<Rect>{Rect{1, 1, 2, 2}, Rect{5, 5, 5, 5}}).Select();
    QCOMPARE(d.Grid()->Areas().size(), size_t(2));
    QVERIFY(d.Grid()->selectionModel()->isSelected(d.Model()->index(4, 4)));
    QVERIFY(d.Grid()->selectionModel()->isSelected(d.Model()->index(1, 1)));
    QVERIFY(!d.Grid()->selectionModel()->isSelected(d.Model()->index(2, 2)));
  }

  void typingStoresTypedInputAndMovesDown() {
    Desk d;
    struct Case {
      QString typed;
      ValueKind kind;
      QString shown;
    };
    const Case cases[] = {
        {"001", ValueKind::Number, "1"},
        {"'001", ValueKind::Text, "001"},
        {"12%", ValueKind::Number, "12%"},
        {"工资", ValueKind::Text, "工资"},
    };
    int row = 1;
    d.ClickCell(1, 2);
    for (const Case& c : cases) {
      TypeKeys(d.Grid(), c.typed.left(1));
      auto* editor = d.Grid()->viewport()->findChild<QLineEdit*>();
      QVERIFY(editor);
      TypeKeys(editor, c.typed.mid(1));
      QTest::keyClick(editor, Qt::Key_Return);
      QTRY_COMPARE(d.Sheet()->Get(row, 2).kind(), c.kind);  // the editor commits queued
      QCOMPARE(d.Model()->DisplayText(row, 2), c.shown);
      ++row;
      QCOMPARE(d.Grid()->ActiveRow(), row);  // Enter moves to the cell below
    }
    // The formula bar types into the active cell through the same host call.
    d.ClickCell(1, 4);
    QLineEdit* bar = d.View()->FormulaBar();
    QCOMPARE(bar->text(), QString());
    bar->setText("0012");
    emit bar->returnPressed();
    QCOMPARE(d.Sheet()->Get(1, 4).number(), 12.0);
    d.ClickCell(1, 2);
    QCOMPARE(bar->text(), QString("1"));
  }

  void typingIntoAProtectedSheetIsRefusedWithAMessage() {
    Desk d;
    d.Sheet()->Protect();
    QVERIFY(!(d.Model()->flags(d.Model()->index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(!d.Model()->setData(d.Model()->index(0, 0), "1"));
    QCOMPARE(d.ws.Messages().size(), size_t(1));
    QVERIFY(d.Sheet()->Get(1, 1).IsEmpty());
  }

  void copyPasteAsTabSeparatedTextAndDeleteClears() {
    Desk d;
    d.Type(1, 1, "甲");
    d.Type(1, 2, "1.5");
    d.Type(2, 1, "乙");
    d.Type(2, 2, "20");
    d.DragCells(1, 1, 2, 2);
    d.window->Action("editCopy")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("甲\t1.5\n乙\t20\n"));
    // Text from another program, with a quoted field holding a tab.
    QApplication::clipboard()->setText("x\t\"a\tb\"\r\n3\t4\r\n");
    d.ClickCell(5, 3);
    d.window->Action("editPaste")->trigger();
    QCOMPARE(d.Model()->DisplayText(5, 3), QString("x"));
    QCOMPARE(d.Model()->DisplayText(5, 4), QString("a\tb"));
    QCOMPARE(d.Sheet()->Get(6, 3).number(), 3.0);  // typed input: a number
    QCOMPARE(d.HostSelection(), std::string("$C$5:$D$6"));
    d.window->Action("editClear")->trigger();
    for (int r = 5; r <= 6; ++r)
      for (int c = 3; c <= 4; ++c) QVERIFY(d.Sheet()->Get(r, c).IsEmpty());
    QCOMPARE(d.Model()->DisplayText(1, 1), QString("甲"));
  }

  void statusBarSumsTheSelectedNumbers() {
    Desk d;
    d.Type(1, 1, "标题");
    d.Type(2, 1, "10");
    d.Type(3, 1, "20.5");
    d.Type(2, 3, "5");
    d.DragHeader(true, 1, 1);
    QCOMPARE(d.window->StatusSummary()->text(), QString("求和=30.5    平均值=15.25    计数=2"));
    d.DragCells(2, 3, 2, 3, Qt::ControlModifier);
    QCOMPARE(d.window->StatusSummary()->text(),
             QString("求和=35.5    平均值=11.8333333333    计数=3"));
    d.ClickCell(1, 1);
    QCOMPARE(d.window->StatusSummary()->text(), QString());
  }

  void nothingRepaintsWhileScreenUpdatingIsOff() {
    Desk d;
    QSignalSpy changed(d.Model(), &QAbstractItemModel::dataChanged);
    d.host.App().SetScreenUpdating(false);
    for (int r = 1; r <= 20; ++r) d.Sheet()->Cells(r, 1).SetValue(Value::Number(r));
    d.Sheet()->InsertColumns(1, 1);
    QCOMPARE(changed.count(), 0);
    d.host.App().SetScreenUpdating(true);
    QCOMPARE(changed.count(), 1);  // one repaint of everything
    QCOMPARE(d.Model()->DisplayText(20, 2), QString("20"));
  }

  void sheetTabsFollowTheWorkbookAndChartSheetsShowAPlaceholder() {
    Desk d;
    WorkbookPtr book = d.View()->Book();
    QTabBar* tabs = d.View()->SheetTabs();
    QCOMPARE(tabs->count(), 1);
    book->AddSheet("图表1", /*chart=*/true);
    WorksheetPtr second = book->Worksheets().Add();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QString::fromStdString(second->Name()));
    int chart = -1;
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == "图表1") chart = i;
    QVERIFY(chart >= 0);
    tabs->setCurrentIndex(chart);  // the chart sheet, chosen by the user
    QCOMPARE(book->ActiveSheet()->Name(), std::string("图表1"));
    auto* stack = d.View()->findChild<QStackedWidget*>();
    QCOMPARE(stack->currentWidget()->objectName(), QString("chartPlaceholder"));
    tabs->setCurrentIndex(0);
    QCOMPARE(stack->currentWidget(), d.Grid());
    book->RenameSheet(book->Sheets()[0].get(), "工资");
    QCOMPARE(tabs->tabText(0), QString("工资"));
  }

  void sheetFormatReachesTheView() {
    Desk d;
    WorksheetPtr s = d.Sheet();
    s->SetColumnWidth(2, 20);
    s->SetRowHeight(3, 30);
    s->SetRowHidden(4, true);
    s->RangeAt("A6:C7").Merge();
    QCOMPARE(d.Grid()->columnWidth(1), ColumnWidthPixels(20));
    QCOMPARE(d.Grid()->rowHeight(2), RowHeightPixels(30));
    QVERIFY(d.Grid()->isRowHidden(3));
    QCOMPARE(d.Grid()->rowSpan(5, 0), 2);
    QCOMPARE(d.Grid()->columnSpan(5, 0), 3);
    // A click on a merged cell selects the whole merged area.
    d.ClickCell(6, 1);
    QCOMPARE(d.HostSelection(), std::string("$A$6:$C$7"));
  }
};

QTEST_MAIN(GridTest)
#include "tst_grid.moc"
