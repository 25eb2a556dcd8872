// A payroll tool run by a user on a workbook whose sheets carry print settings made by another
// program (openpyxl): the saved file, read back by openpyxl, prints as the original did, its
// print area, titles and breaks moved with the columns the tool inserted.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/script_runner.h"
#include "shell/connect.h"
#include "support/commands.h"

namespace sp::cli {
namespace {

namespace fs = std::filesystem;

std::string Helper(const std::string& args) {
  return test::CommandOutput("/usr/bin/python3 '" SUANPAN_SOURCE_DIR "/tests/io/print_helper.py' " +
                             args + " 2>&1");
}

class PrintFilesTest : public ::testing::Test {
 protected:
  PrintFilesTest() {
    app.SetWindows(&ws);
    addin.AddinInstance_OnConnection(app, 1, nullptr, nullptr);
    dir = test::MakeTempDir("suanpan-print-files");
  }
  ~PrintFilesTest() override {
    addin.AddinInstance_OnDisconnection(0, nullptr);
    fs::remove_all(dir);
  }
  // Runs a script; what it printed.
  std::string Run(const std::string& script) {
    std::ostringstream out, err;
    ScriptRunner runner(app, ws, out);
    EXPECT_EQ(runner.Run(script, dir, "t.txt", err), 0) << err.str();
    return out.str();
  }

  Application app;
  HeadlessWindowSystem ws{"suanpan"};
  shell::Connect addin;
  fs::path dir;
};

TEST_F(PrintFilesTest, TheTaxColumnMovesThePrintSettingsRightOfIt) {
  const std::string in = (dir / "print.xlsx").string(), out = (dir / "out.xlsx").string();
  Helper("make '" + in + "'");
  const std::string output =
      Run("open print.xlsx\nselect B2:B40\nclick 个税计算\npress OKButton\nsave out.xlsx\n");
  // Nothing of the file is named as lost on opening.
  EXPECT_EQ(output.find("丢失"), std::string::npos) << output;
  std::vector<std::string> want = test::Lines(Helper("dump '" + in + "'"));
  // The tax column lands right of column B: the area grows by a column, the column break
  // moves one column to the right, the title column A stays.
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"工资 表 area=['$A$1:$H$40'] titles=1:2,A:A",
            "工资 表 area=['$A$1:$I$40'] titles=1:2,A:A"},
           {"工资 表 breaks rows=[20, 30] cols=[4]", "工资 表 breaks rows=[20, 30] cols=[5]"}}) {
    auto it = std::find(want.begin(), want.end(), from);
    ASSERT_NE(it, want.end()) << from;
    *it = to;
  }
  EXPECT_EQ(test::Lines(Helper("dump '" + out + "'")), want) << output;
}

}  // namespace
}  // namespace sp::cli
