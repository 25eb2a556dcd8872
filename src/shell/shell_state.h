#pragma once
// The state one connected add-in keeps for its lifetime: the host, its main window and the click
// sinks of the tool menu's buttons.

#include <array>
#include <memory>

#include "host/window_system.h"
#include "host/workbook.h"

namespace sp::shell {

class cbEvents;

constexpr int kToolButtonCount = 11;

struct AddinState {
  AddinState();
  ~AddinState();
  AddinState(const AddinState&) = delete;
  AddinState& operator=(const AddinState&) = delete;

  Application* ExcelApp = nullptr;  // set on connection, released on disconnection
  WindowHandle ExcelHwnd = 0;       // the host's main window; 0 when none matched
  // One sink per tool button, in menu order; an element is created when its button is bound.
  std::array<std::unique_ptr<cbEvents>, kToolButtonCount> BtnEvents;
};

}  // namespace sp::shell
