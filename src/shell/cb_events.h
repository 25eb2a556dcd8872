#pragma once
// cbEvents: the click sink of one tool button, and the dispatcher that turns the clicked
// button's Tag into one tool.

#include <string>
#include <vector>

#include "host/commandbars.h"
#include "shell/shell_state.h"

namespace sp::shell {

class cbEvents {
 public:
  explicit cbEvents(AddinState& state) : state_(state) {}
  // Binds the sink to a button (ending any earlier subscription).
  void Bind(const ControlPtr& button);
  ControlPtr cbBtn() const { return cbBtn_.control(); }
  // The Click event of the bound button.
  void cbBtn_Click(CommandBarControl& Ctrl, bool& CancelDefault);

 private:
  AddinState& state_;
  ClickSubscription cbBtn_;
};

// Runs the tool of `tag` (nothing for an unknown tag). Tags compare exactly.
void DispatchTag(AddinState& state, const std::string& tag);
// The eleven tags, in menu order.
const std::vector<std::string>& ToolTags();

}  // namespace sp::shell
