#include "shell/cb_events.h"

#include <functional>

#include "shell/mtwo.h"
#include "tools/registry.h"

namespace sp::shell {

namespace {

struct Route {
  const char* tag;
  std::function<void(AddinState&)> run;
};

std::function<void(AddinState&)> Window(ToolWindowKind kind) {
  return [kind](AddinState& s) { ShowToolWindow(s, kind); };
}

std::function<void(AddinState&)> Command(void (*tool)(Application&)) {
  return [tool](AddinState& s) {
    if (!s.ExcelApp) throw HostError("加载项尚未连接到电子表格程序。");
    tool(*s.ExcelApp);
  };
}

const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = {
      {"工资条", Window(ToolWindowKind::frmGZT)},
      {"个税计算", Window(ToolWindowKind::frmGS)},
      {"兑换零钱", Window(ToolWindowKind::frmDH)},
      {"数据核对", Command(&tools::CrossCheckAreas)},
      {"筛选记录(按行)", Command(&tools::FilterUniqueByRows)},
      {"筛选记录(按列)", Command(&tools::FilterUniqueByColumns)},
      {"标识重复的记录", Command(&tools::MarkDuplicateRecords)},
      {"清空重复数据", Command(&tools::ClearDuplicateData)},
      {"填充重复数据", Command(&tools::FillDuplicateData)},
      {"多条件数据查询", Window(ToolWindowKind::frmFindD)},
      {"分类汇总", Window(ToolWindowKind::frmHZ)},
  };
  return routes;
}

}  // namespace

const std::vector<std::string>& ToolTags() {
  static const std::vector<std::string> tags = [] {
    std::vector<std::string> t;
    for (const Route& r : Routes()) t.push_back(r.tag);
    return t;
  }();
  return tags;
}

void DispatchTag(AddinState& state, const std::string& tag) {
  for (const Route& r : Routes()) {
    if (tag == r.tag) {
      r.run(state);
      return;
    }
  }
}

void cbEvents::Bind(const ControlPtr& button) {
  cbBtn_.Rebind(button,
                [this](CommandBarControl& ctrl, bool& cancel) { cbBtn_Click(ctrl, cancel); });
}

void cbEvents::cbBtn_Click(CommandBarControl& Ctrl, bool& CancelDefault) {
  std::string tag = Ctrl.Tag();
  DispatchTag(state_, tag);
  // Only after the tool has returned; a failure escaping the tool leaves it unset.
  CancelDefault = true;
}

}  // namespace sp::shell
