// Printing: page breaks that keep salary slips whole, slip sheets recognised as the slip tool
// makes them, pages laid out as the sheet's page setup asks, and a PDF export written whole.

#include <QFile>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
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

  void manualBreaksBeginPages() {
    struct Case {
      const char* name;
      std::vector<int> breaks;
      int unit;
      std::vector<std::pair<int, int>> pages;
    };
    const std::vector<int> rows(8, 10);  // rows 1..8 of 10 each, pages of 50
    const Case cases[] = {
        {"a break before a full page", {3}, 0, {{1, 2}, {3, 7}, {8, 8}}},
        {"breaks in a row", {2, 3, 4}, 0, {{1, 1}, {2, 2}, {3, 3}, {4, 8}}},
        {"a break at the first row changes nothing", {1}, 0, {{1, 5}, {6, 8}}},
        {"a break inside slips of three", {5}, 3, {{1, 4}, {5, 8}}},
    };
    for (const Case& c : cases)
      QVERIFY2(PageRows(rows, 1, 50, c.unit, c.breaks) == c.pages, c.name);
  }

  void headersAndFootersAreFilledIn() {
    struct Case {
      const char* codes;
      HeaderSections want;
    };
    const Case cases[] = {
        {"&C第 &P 页，共 &N 页", {"", "第 3 页，共 7 页", ""}},
        {"&L&A&R&F", {"工资表", "", "薪资.xlsx"}},
        {"plain & text", {"", "plain & text", ""}},
        {"&L&\"宋体,加粗\"&12&B标题&C&&&KFF0000红", {"标题", "&红", ""}},
        {"&R第&P页&", {"", "", "第3页&"}},  // a lone ampersand at the end stays
    };
    for (const Case& c : cases)
      QCOMPARE(ExpandHeader(c.codes, 3, 7, "工资表", "薪资.xlsx"), c.want);
  }

  void pagesFollowTheSheetsPageSetup() {
    Desk d;
    // A sheet 50 columns wide and 60 rows tall, a heading in row 1.
    for (int c = 1; c <= 50; ++c) d.Type(1, c, "列" + QString::number(c));
    for (int r = 2; r <= 60; ++r) d.Type(r, 1, QString::number(r));
    d.Type(60, 50, "末");
    WorksheetPtr sheet = d.Sheet();
    const Rect area{1, 1, 60, 50};
    QTemporaryDir dir;
    auto layout = [&](const PageSetup& setup) {
      RunUserAction(d.host.App(), [&] { sheet->SetPageSettings(setup); });
      auto pdf = std::make_unique<QPdfWriter>(dir.filePath("layout.pdf"));
      pdf->setPageSize(QPageSize(QPageSize::A4));
      ApplyPageSetup(*pdf, *sheet);
      return pdf;
    };

    // Left open: a sheet this wide prints across a page, scaled down, split across pages.
    auto pdf = layout(PageSetup{});
    QVERIFY(pdf->pageLayout().fullRectPoints().width() >
            pdf->pageLayout().fullRectPoints().height());
    PagePlan plan = PlanPages(*pdf, *sheet, area);
    QVERIFY(plan.colPages.size() > 1);

    struct Case {
      const char* name;
      std::function<void(PageSetup&)> set;
      bool landscape;
      size_t across;  // pages across; 0: not checked
      size_t down;    // pages down; 0: not checked
    };
    const Case cases[] = {
        {"portrait asked for",
         [](PageSetup& p) { p.orientation = PageSetup::Orientation::Portrait; }, false, 0, 0},
        {"landscape asked for",
         [](PageSetup& p) { p.orientation = PageSetup::Orientation::Landscape; }, true, 0, 0},
        {"fit to one page wide",
         [](PageSetup& p) {
           p.fitToPages = true;
           p.fitWidth = 1;
           p.fitHeight = 0;
         },
         false, 1, 0},
        {"fit to one page",
         [](PageSetup& p) {
           p.orientation = PageSetup::Orientation::Landscape;
           p.fitToPages = true;
         },
         true, 1, 1},
        {"fit to two pages wide",
         [](PageSetup& p) {
           p.fitToPages = true;
           p.fitWidth = 2;
           p.fitHeight = 0;
         },
         false, 2, 0},
    };
    for (const Case& c : cases) {
      PageSetup setup;
      c.set(setup);
      pdf = layout(setup);
      QRectF full = pdf->pageLayout().fullRectPoints();
      QVERIFY2((full.width() > full.height()) == c.landscape, c.name);
      plan = PlanPages(*pdf, *sheet, area);
      if (c.across) QVERIFY2(plan.colPages.size() == c.across, c.name);
      if (c.down) QVERIFY2(plan.rowPages.size() == c.down, c.name);
    }

    // Margins and paper as set (inches to millimetres).
    PageSetup margins;
    margins.paperSize = 8;  // A3
    margins.leftMargin = 1;
    margins.topMargin = 0.5;
    pdf = layout(margins);
    QCOMPARE(pdf->pageLayout().pageSize().id(), QPageSize::A3);
    QMarginsF m = pdf->pageLayout().margins(QPageLayout::Millimeter);
    QVERIFY(qAbs(m.left() - 25.4) < 0.01 && qAbs(m.top() - 12.7) < 0.01);

    // Manual breaks begin pages; the titles repeat on the pages that do not begin with them.
    PageSetup breaks;
    breaks.orientation = PageSetup::Orientation::Landscape;
    breaks.scale = 25;
    breaks.rowBreaks = {21, 41};
    breaks.titleRows = {1, 1};
    pdf = layout(breaks);
    plan = PlanPages(*pdf, *sheet, area);
    QVERIFY((plan.rowPages == std::vector<std::pair<int, int>>{{1, 20}, {21, 40}, {41, 60}}));
    QCOMPARE(plan.colPages.size(), size_t(1));
    QCOMPARE(plan.titleRows, (LineSpan{1, 1}));
    QCOMPARE(plan.fit, 0.25);
    // The PDF holds those three pages; the print area prints alone.
    auto pagesOf = [&]() {
      QString path = dir.filePath("out.pdf"), error;
      if (!ExportPdf(path, sheet, &error)) return -1;
      QFile f(path);
      if (!f.open(QIODevice::ReadOnly)) return -1;
      return static_cast<int>(
          QString::fromLatin1(f.readAll()).count(QRegularExpression("/Type\\s*/Page(?!s)")));
    };
    QCOMPARE(pagesOf(), 3);
    breaks.printArea = {Rect{1, 1, 10, 3}, Rect{30, 1, 35, 3}};
    layout(breaks);
    QCOMPARE(PrintAreas(*sheet), (std::vector<Rect>{Rect{1, 1, 10, 3}, Rect{30, 1, 35, 3}}));
    QCOMPARE(pagesOf(), 2);  // each area on a page of its own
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
