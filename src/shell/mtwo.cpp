#include "shell/mtwo.h"

#include "tools/registry.h"

namespace sp::shell {

namespace {

std::shared_ptr<ToolWindow> NewWindow(Application& app, ToolWindowKind kind) {
  switch (kind) {
    case ToolWindowKind::frmGZT:
      return tools::NewSalarySlipWindow(app);
    case ToolWindowKind::frmGS:
      return tools::NewIncomeTaxWindow(app);
    case ToolWindowKind::frmDH:
      return tools::NewCashBreakdownWindow(app);
    case ToolWindowKind::frmFindD:
      return tools::NewLookupWindow(app);
    case ToolWindowKind::frmHZ:
      return tools::NewSummaryWindow(app);
  }
  return nullptr;
}

}  // namespace

void ShowToolWindow(AddinState& state, ToolWindowKind kind) {
  if (!state.ExcelApp) throw HostError("加载项尚未连接到电子表格程序。");
  Application& app = *state.ExcelApp;
  std::shared_ptr<ToolWindow> window = NewWindow(app, kind);
  if (!window) return;
  WindowHandle handle = window->Handle();  // loads the window
  WindowSystem* ws = app.Windows();
  if (ws) {
    ws->SetOwner(handle, state.ExcelHwnd);
    ws->Animate(handle, kAnimateMilliseconds, kAnimateFlags);
  }
  window->SetOwnerHandle(state.ExcelHwnd);
  window->Hide();
  window->Show();
}

}  // namespace sp::shell
