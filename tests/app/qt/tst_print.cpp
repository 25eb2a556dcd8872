// Printing: page breaks that keep salary slips whole, slip sheets recognised as the slip tool
// makes them, and a PDF export written whole.

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/qt/print.h"
#include "desk.h"

using namespace sp;
using namespace sp::desktop;
using sp::desktop::test::Desk;

class PrintTest : public QObject {
  Q_OBJECT

 private slots:
  void pageRowsBreakOnlyBetweenUnits() {
    struct Case {
      const char* name;
      std::vector<int> heights;
      int pageHeight;
      int unit;
      std::vector<std::pair<int, int>> pages;
    };
    const Case cases[] = {
        {"rows fill each page", {10, 10, 10, 10, 10}, 25, 0, {{1, 2}, {3, 4}, {5, 5}}},
        {"a unit of three is never cut",
         {10, 10, 10, 10, 10, 10, 10, 10, 10},
         50,
         3,
         {{1, 3}, {4, 6}, {7, 9}}},
        {"two units fit a page", {10, 10, 10, 10, 10, 10, 10, 10}, 60, 3, {{1, 6}, {7, 8}}},
        {"a unit taller than a page is cut", {10, 10, 10, 10, 10}, 25, 5, {{1, 2}, {3, 4}, {5, 5}}},
        {"hidden rows take no room", {10, 0, 0, 10, 10}, 20, 0, {{1, 4}, {5, 5}}},
        {"one page", {10, 10}, 100, 4, {{1, 2}}},
    };
    for (const Case& c : cases) {
      auto pages = PageRows(c.heights, 1, c.pageHeight, c.unit);
      QVERIFY2(pages == c.pages, c.name);
    }
    // Rows are numbered from the first row given.
    auto pages = PageRows({10, 10, 10}, 5, 20, 0);
    QVERIFY((pages == std::vector<std::pair<int, int>>{{5, 6}, {7, 7}}));
  }

  void slipSheetsMadeByTheToolAreRecognised() {
    Desk d;
    const char* rows[][2] = {{"姓名", "工资"}, {"甲", "100"}, {"乙", "200"}, {"丙", "300"}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c) d.Type(r + 1, c + 1, rows[r][c]);
    auto area = PrintArea(*d.Sheet());
    QVERIFY(area);
    QCOMPARE(SlipHeight(*d.Sheet(), *area), 0);  // a plain table
    ToolWindowWidget* w = d.OpenTool("工资条");
    QVERIFY(w);
    QTest::mouseClick(w->ControlWidget("OKButton"), Qt::LeftButton);
    QCOMPARE(d.ws.Messages().size(), size_t(1));  // the tool's completion message
    area = PrintArea(*d.Sheet());
    QCOMPARE(area->r2, 8);
    QCOMPARE(SlipHeight(*d.Sheet(), *area), 3);
    // Two-row headings: slips of four rows.
    Desk d2;
    const char* two[][2] = {{"月份", "一月"}, {"姓名", "工资"}, {"甲", "1"}, {"乙", "2"}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c) d2.Type(r + 1, c + 1, two[r][c]);
    ToolWindowWidget* w2 = d2.OpenTool("工资条");
    QTest::mouseClick(w2->ControlWidget("SpinButton1")->findChild<QWidget*>("up"), Qt::LeftButton);
    QTest::mouseClick(w2->ControlWidget("OKButton"), Qt::LeftButton);
    QCOMPARE(SlipHeight(*d2.Sheet(), *PrintArea(*d2.Sheet())), 4);
  }

  void selectionsPrintTheirFilledPart() {
    Desk d;
    d.Type(3, 2, "x");
    d.Type(5, 4, "y");
    struct Case {
      Rect selection;
      std::optional<Rect> printed;
    };
    const Case cases[] = {
        {Rect{1, 1, 2, 3}, Rect{1, 1, 2, 3}},                // an area prints as selected
        {Rect{1, 2, kMaxRows, 3}, Rect{1, 2, 5, 3}},         // whole columns: filled rows
        {Rect{2, 1, 4, kMaxCols}, Rect{2, 1, 4, 4}},         // whole rows: filled columns
        {Rect{7, 1, kMaxRows, kMaxCols}, std::nullopt},      // nothing filled there
        {Rect{1, 1, kMaxRows, kMaxCols}, Rect{1, 1, 5, 4}},  // the whole sheet
    };
    for (const Case& c : cases) QCOMPARE(SelectionPrintArea(*d.Sheet(), c.selection), c.printed);
    QCOMPARE(PrintArea(*d.Sheet()), std::optional<Rect>(Rect{1, 1, 5, 4}));
  }

  void pdfExportWritesTheWholeFile() {
    Desk d;
    d.Type(1, 1, "工资表");
    d.Type(2, 1, "123");
    QTemporaryDir dir;
    QString path = dir.filePath("sheet.pdf");
    QString error;
    QVERIFY2(ExportPdf(path, d.Sheet(), &error), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    // A folder that cannot be written leaves nothing behind and says why.
    QVERIFY(!ExportPdf(dir.filePath("missing/sheet.pdf"), d.Sheet(), &error));
    QVERIFY(!error.isEmpty());
  }
};

QTEST_MAIN(PrintTest)
#include "tst_print.moc"
