#include "shell/mfirst.h"

#include <iterator>

#include "host/commandbars.h"
#include "host/errors.h"
#include "shell/cb_events.h"
#include "tools/registry.h"

namespace sp::shell {

AddinState::AddinState() = default;
AddinState::~AddinState() = default;

namespace {

constexpr MenuItem Popup(const char* caption) {
  return {true, nullptr, caption, 0, false, std::nullopt, nullptr};
}

constexpr MenuItem Window(const char* tag, const char* caption, int faceId, bool beginGroup,
                          ToolWindowKind window) {
  return {false, tag, caption, faceId, beginGroup, window, nullptr};
}

constexpr MenuItem Command(const char* tag, const char* caption, int faceId, bool beginGroup,
                           void (*command)(Application&)) {
  return {false, tag, caption, faceId, beginGroup, std::nullopt, command};
}

constexpr MenuItem kToolMenu[] = {
    Window("工资条", "工资条生成器", 637, false, ToolWindowKind::frmGZT),
    Window("个税计算", "个税计算工具", 50, true, ToolWindowKind::frmGS),
    Window("兑换零钱", "RMB兑换零钱", 384, true, ToolWindowKind::frmDH),
    Popup("工作表数据处理"),
    Command("数据核对", "两区域数据相互核对", 178, true, &tools::CrossCheckAreas),
    Command("筛选记录(按行)", "筛选不重复记录(按行)", 665, true, &tools::FilterUniqueByRows),
    Command("筛选记录(按列)", "筛选不重复记录(按列)", 667, true, &tools::FilterUniqueByColumns),
    Command("标识重复的记录", "标识重复的记录", 499, true, &tools::MarkDuplicateRecords),
    Command("清空重复数据", "清空重复数据", 47, true, &tools::ClearDuplicateData),
    Command("填充重复数据", "填充重复数据", 372, true, &tools::FillDuplicateData),
    Popup("数据查询与汇总"),
    Window("多条件数据查询", "多条件数据查询", 46, true, ToolWindowKind::frmFindD),
    Window("分类汇总", "Excel分类汇总", 263, true, ToolWindowKind::frmHZ),
};

constexpr int ButtonCount() {
  int n = 0;
  for (const MenuItem& item : kToolMenu) n += !item.isPopup;
  return n;
}
// Every button gets one of the state's click sinks.
static_assert(ButtonCount() == kToolButtonCount);

}  // namespace

const std::vector<MenuItem>& ToolMenuTable() {
  static const std::vector<MenuItem> table(std::begin(kToolMenu), std::end(kToolMenu));
  return table;
}

namespace {
Application& Host(AddinState& state) {
  if (!state.ExcelApp) throw HostError("加载项尚未连接到电子表格程序。");
  return *state.ExcelApp;
}
}  // namespace

void BuildToolMenu(AddinState& state) {
  RemoveToolMenu(state);
  CommandBar& bar = Host(state).GetCommandBars().Item(kToolBarName);
  ControlPtr menu = bar.Controls().Add(msoControlPopup, /*temporary=*/true);
  menu->SetCaption(kToolMenuCaption);
  menu->SetTag(kToolMenuTag);

  ControlPtr place = menu;
  int sink = 0;
  for (const MenuItem& item : ToolMenuTable()) {
    if (item.isPopup) {
      ControlPtr sub = menu->Controls().Add(msoControlPopup, true);
      sub->SetCaption(item.caption);
      place = sub;
      continue;
    }
    ControlPtr button = place->Controls().Add(msoControlButton, true);
    button->SetTag(item.tag);
    button->SetFaceId(item.faceId);
    button->SetCaption(item.caption);
    if (item.beginGroup) button->SetBeginGroup(true);
    auto& events = state.BtnEvents[sink++];
    if (!events) events = std::make_unique<cbEvents>(state);
    events->Bind(button);
  }
}

void RemoveToolMenu(AddinState& state) {
  // The sinks are released whether or not the menu could be found and deleted.
  struct ReleaseSinks {
    AddinState& s;
    ~ReleaseSinks() {
      for (auto& events : s.BtnEvents) events.reset();
    }
  } release{state};
  if (ControlPtr menu = Host(state).GetCommandBars().FindControl(kToolMenuTag)) menu->Delete();
}

}  // namespace sp::shell
