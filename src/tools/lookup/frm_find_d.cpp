#include "tools/registry.h"

namespace sp::tools {

// Not built yet: the menu button runs nothing.
std::shared_ptr<ToolWindow> NewLookupWindow(Application&) { return nullptr; }

}  // namespace sp::tools
