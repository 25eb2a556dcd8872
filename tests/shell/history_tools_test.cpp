// Every tool run is one undo step: undo gives back the workbook exactly as it was before the
// run, redo exactly as the run left it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "app/cli/script_runner.h"
#include "host/history.h"
#include "shell/connect.h"
#include "support/workbook_dump.h"

namespace sp::cli {
namespace {

// Runs each tool by script on a small workbook and compares text dumps taken before the run, after
// it, after undo and after redo. One application serves all the cases in order, so a case may
// build on the sheet an earlier one left. For that reason each run ends undone and its windows are
// unloaded before the next case starts.
struct ToolCase {
  const char* name;
  const char* setup;  // typed data, a selection, the tool's window set up
  const char* run;    // what the user does that runs the tool
};

const char* kPayroll =
    "new\ntype A1 工资表\ntype A2 姓名\ntype B2 应发\ntype C2 实发\ntype A3 张三\ntype B3 3000\n"
    "type C3 2800\ntype A4 李四\ntype B4 3200\ntype C4 2950\ntype A5 王五\ntype B5 5000\n"
    "type C5 4600\n";
// Rows 2 and 5 are equal (b, 1). Rows 1 and 3 share the key a, but the 7 is typed plainly in B1
// and with a leading apostrophe in B3.
const char* kKeys =
    "new\ntype A1 a\ntype A2 b\ntype A3 a\ntype A4 c\ntype A5 b\ntype B1 7\ntype B2 1\n"
    "type B3 '7\ntype B4 1\ntype B5 1\ntype D1 a\ntype D2 z\ntype E1 7\ntype E2 2\n";
const char* kSummary =
    "new\ntype A1 部门\ntype B1 月份\ntype C1 金额\ntype A2 一部\ntype B2 1月\ntype C2 100\n"
    "type A3 二部\ntype B3 1月\ntype C3 50\ntype A4 一部\ntype B4 2月\ntype C4 30\n";

// The order matters: a case whose setup has no "new" works on the sheet of the case before it, as
// cross-check does on the one made by "keys".
const ToolCase kCases[] = {
    {"salary slips", kPayroll, "click 工资条\nset SpinButton1 2\npress OKButton\n"},
    {"tax", "new\ntype A1 月收入\ntype A2 3500\ntype A3 5000\ntype A4 83500\nselect A1:A4\n",
     "click 个税计算\npress OKButton\n"},
    {"cash", "new\ntype A1 实发\ntype A2 188\ntype A3 3.5\nselect A1:A3\n",
     "click 兑换零钱\nset Check8 1\npress OKButton\n"},
    {"keys", kKeys, ""},  // the data of the next cases; each leaves it as it found it
    {"cross-check", "select A1:B5,D1:E2\n", "click 数据核对\n"},
    {"unique rows", "select A1:B5\n", "click 筛选记录(按行)\n"},
    {"unique columns", "select A1:B5\n", "click 筛选记录(按列)\n"},
    {"mark duplicates", "select A1:B5\n", "click 标识重复的记录\n"},
    {"clear duplicates", "new\ntype A1 a\ntype A2 a\ntype A3 b\ntype A4 b\nselect A1:A4\n",
     "click 清空重复数据\n"},
    {"fill duplicates", "new\ntype A1 a\ntype A2 b\ntype A5 c\ntype B6 5\nselect A1:B7\n",
     "click 填充重复数据\n"},
    {"lookup",
     "new\ntype A1 键\ntype B1 值\ntype A2 a\ntype B2 1\ntype D2 a\nclick 多条件数据查询\n"
     "pick lstFile Sheet1\npick ListBox1 0\nset ComboBox2 查找条件1\npick ListBox1 1\n"
     "set ComboBox2 显示结果\nselect D2\npress OKButton\nsheet Sheet1\ntype B2 2\nselect D2\n",
     "press OKButton\n"},
    {"summary", kSummary,
     "click 分类汇总\npick ListBox1 0\nset ComboBox2 分类字段\npick ListBox1 1\n"
     "set ComboBox2 列字段\npick ListBox1 2\nset ComboBox2 求和\npress OKButton\n"},
};

class ToolHistoryTest : public ::testing::Test {
 protected:
  ToolHistoryTest() {
    app.SetWindows(&ws);
    addin.AddinInstance_OnConnection(app, 1, nullptr, nullptr);
  }
  // The body runs before the members are destroyed, so the add-in disconnects while app and ws
  // still exist.
  ~ToolHistoryTest() override { addin.AddinInstance_OnDisconnection(0, nullptr); }
  void Run(const std::string& script) {
    std::ostringstream out, err;
    ScriptRunner runner(app, ws, out);
    // A failed ASSERT here leaves only Run, not the test that called it.
    ASSERT_EQ(runner.Run(script, std::filesystem::temp_directory_path(), "t.txt", err), 0)
        << err.str();
  }

  Application app;
  HeadlessWindowSystem ws{"suanpan"};
  shell::Connect addin;
};

TEST_F(ToolHistoryTest, EachToolRunIsOneStepUndoneAndRedoneExactly) {
  for (const ToolCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Run(c.setup);
    // Fetched after the setup, because "new" in it may have made another workbook the active one.
    WorkbookPtr book = app.ActiveWorkbook();
    History& h = *book->GetHistory();
    std::string before = test::DumpBook(*book);
    // Counted after the setup, so steps recorded while typing the data are not charged to the
    // tool.
    int steps = h.UndoCount();
    if (!*c.run) continue;
    Run(c.run);
    std::string after = test::DumpBook(*book);
    // A tool that changed nothing would pass the undo checks below without proving anything.
    ASSERT_NE(before, after);
    EXPECT_EQ(h.UndoCount(), steps + 1);
    ASSERT_TRUE(h.Undo());
    EXPECT_EQ(test::DumpBook(*book), before);
    ASSERT_TRUE(h.Redo());
    EXPECT_EQ(test::DumpBook(*book), after);
    // The second undo shows that the step survives a full round of undo and redo, and puts the
    // data back for the next case.
    ASSERT_TRUE(h.Undo());
    EXPECT_EQ(test::DumpBook(*book), before);
    for (const auto& w : ws.Windows())
      if (!w->Unloaded()) w->Unload();
  }
}

}  // namespace
}  // namespace sp::cli
