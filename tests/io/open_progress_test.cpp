// The progress of reading a workbook file, as a front end polls it.

#include "io/open_progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/application.h"
#include "host/errors.h"
#include "io/sheet_cells.h"
#include "io/workbook_io.h"
#include "support/commands.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

// Records the work counted each time a row starts.
class RowWatcher : public io::SheetCellHandler {
 public:
  // The watcher keeps a reference, so each row reads the live count; the progress object must
  // outlive it.
  explicit RowWatcher(const io::OpenProgress& p) : progress_(p) {}
  void Row(const io::SheetRowInfo&) override { seen.push_back(progress_.Done()); }
  void Cell(const io::SheetCellInfo&) override {}
  std::vector<std::uint64_t> seen;

 private:
  const io::OpenProgress& progress_;
};

// ScanSheetData gets no progress argument here, so its count can reach the object only through the
// scope bound around the call.
TEST(OpenProgressTest, SheetCellsAreCountedRowByRow) {
  std::string xml = "<worksheet><sheetData>";
  for (int r = 1; r <= 50; ++r)
    xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
           std::to_string(r * 7) + "</v></c></row>";
  // The element after sheetData gives the part a tail, so that the final count is compared with
  // more than the rows alone.
  xml += "</sheetData><pageMargins left=\"0.7\"/></worksheet>";
  auto span = io::FindSheetData(xml);
  ASSERT_TRUE(span);

  io::OpenProgress progress;
  RowWatcher rows(progress);
  {
    // The binding ends with this block, which leaves the second scan below without one.
    io::OpenProgressScope bound(&progress);
    io::ScanSheetData(xml, *span, "表", rows);
  }
  // The count is asserted first because the loop after it would pass without comparing anything if
  // no row had been seen.
  ASSERT_EQ(rows.seen.size(), 50u);
  for (size_t i = 1; i < rows.seen.size(); ++i) EXPECT_GT(rows.seen[i], rows.seen[i - 1]) << i;
  // Every byte of the part is counted once by the end, the part's tail included.
  EXPECT_EQ(progress.Done(), xml.size());

  // Without a bound progress nothing is counted anywhere.
  io::OpenProgress idle;
  // The handler needs some progress to read; idle is not bound to the scan, so it has to stay at
  // zero.
  RowWatcher unbound(idle);
  io::ScanSheetData(xml, *span, "表", unbound);
  EXPECT_EQ(idle.Done(), 0u);
}

TEST(OpenProgressTest, OpeningCountsTheFilesWorkAndFinishesHoweverItEnds) {
  fs::path dir = test::MakeTempDir("suanpan-progress");
  Application app;
  auto book = app.NewWorkbook();
  auto ws = book->Sheets().front();
  // This makes 12000 cells, numbers in the odd columns and text in the even ones. Row 2 holds
  // 2.25, 工资2, 6.25, 工资2.
  for (int r = 1; r <= 3000; ++r)
    for (int c = 1; c <= 4; ++c)
      ws->PutCell(r, c,
                  c % 2 ? Value::Number(r * c + 0.25) : Value::Text("工资" + std::to_string(r)), 0);
  const std::string xlsx = (dir / "大表.xlsx").string();
  io::SaveWorkbook(*book, xlsx);

  struct Case {
    std::string path;
    bool opens;
    double leastShareCounted;  // of the expected work, by the time the reading ends
  };
  // The last path lies in the new directory but is not written, so opening it has to throw.
  const Case cases[] = {
      {xlsx, true, 0.5},
      {SUANPAN_SOURCE_DIR "/tests/data/real/calamine__date.ods", true, 0.1},
      {(dir / "没有.xlsx").string(), false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    io::OpenProgress progress;
    EXPECT_FALSE(progress.Measured());
    EXPECT_EQ(progress.Fraction(), 0.0);
    Application reader;
    if (c.opens) {
      EXPECT_NO_THROW(io::OpenWorkbook(reader, c.path, nullptr, &progress));
      EXPECT_TRUE(progress.Measured());
      EXPECT_LE(progress.Done(), progress.Total());
      // Done may stay short of Total: at a share of 0.1 and a Total of 1000, a count of 100 is
      // enough. The casts keep the product fractional.
      EXPECT_GE(static_cast<double>(progress.Done()),
                c.leastShareCounted * static_cast<double>(progress.Total()));
    } else {
      EXPECT_THROW(io::OpenWorkbook(reader, c.path, nullptr, &progress), HostError);
    }
    // These two checks run after a throw as well. A front end that polls until the end would
    // otherwise wait forever on a file that failed to open, and the fraction must be exactly 1
    // even where Done is below Total.
    EXPECT_TRUE(progress.Finished());
    EXPECT_EQ(progress.Fraction(), 1.0);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sp
