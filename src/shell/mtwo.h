#pragma once
// MTwo: opens the tool windows.

#include "shell/shell_state.h"

namespace sp::shell {

enum class ToolWindowKind { frmGZT, frmGS, frmDH, frmFindD, frmHZ };

constexpr int kAnimateMilliseconds = 1000;
constexpr int kAnimateFlags = AW_ACTIVATE | AW_CENTER;

// Opens a new instance of the tool window: loads it (its load handler runs), makes the host's
// main window its owner, animates it into view, then hides it and shows it modeless. A tool
// that is not available opens nothing.
void ShowToolWindow(AddinState& state, ToolWindowKind kind);

}  // namespace sp::shell
