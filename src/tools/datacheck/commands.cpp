#include "tools/registry.h"

namespace sp::tools {

// Not built yet: the menu buttons run nothing.
void CrossCheckAreas(Application&) {}
void FilterUniqueByRows(Application&) {}
void FilterUniqueByColumns(Application&) {}
void MarkDuplicateRecords(Application&) {}
void ClearDuplicateData(Application&) {}
void FillDuplicateData(Application&) {}

}  // namespace sp::tools
