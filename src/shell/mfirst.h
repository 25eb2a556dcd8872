#pragma once
// MFirst: builds and removes the tool menu "∑财务工具" on the "Standard" toolbar.

#include <optional>
#include <string>
#include <vector>

#include "shell/mtwo.h"
#include "shell/shell_state.h"

namespace sp::shell {

constexpr const char* kToolMenuTag = "ZORVA";
constexpr const char* kToolMenuCaption = "∑财务工具";
constexpr const char* kToolBarName = "Standard";

// One item below the tool menu, in creation order. A sub-menu (isPopup) holds the buttons
// that follow it up to the next sub-menu.
struct MenuItem {
  bool isPopup;
  const char* tag;  // buttons only
  const char* caption;
  int faceId;       // buttons only
  bool beginGroup;  // buttons only
  // What a button runs: a tool window, or else a command on the selection.
  std::optional<ToolWindowKind> window;
  void (*command)(Application&);
};

// The one table of the menu: every tag, caption and face, and what each button runs.
const std::vector<MenuItem>& ToolMenuTable();

// Removes any earlier tool menu, then builds the menu and binds each button to its sink.
void BuildToolMenu(AddinState& state);
// Deletes the tool menu (when there is one) and releases every click sink.
void RemoveToolMenu(AddinState& state);

}  // namespace sp::shell
