#include "shell/connect.h"

#include "shell/cb_events.h"
#include "shell/mfirst.h"

namespace sp::shell {

Connect::Connect() = default;

Connect::~Connect() {
  // An instance dropped while connected lets go of its menu and sinks.
  if (state_.ExcelApp) AddinInstance_OnDisconnection(0, nullptr);
}

void Connect::AddinInstance_OnConnection(Application& application, int, void*, void*) {
  state_.ExcelApp = &application;
  BuildToolMenu(state_);
  WindowHandle found = 0;
  if (WindowSystem* ws = application.Windows())
    found = ws->FindWindowByTitle(application.Caption());
  state_.ExcelHwnd = found;
}

void Connect::AddinInstance_OnDisconnection(int, void*) {
  try {
    RemoveToolMenu(state_);
  } catch (...) {
    // Disconnection goes on whatever fails.
  }
  for (auto& events : state_.BtnEvents) events.reset();
  state_.ExcelApp = nullptr;
}

}  // namespace sp::shell
