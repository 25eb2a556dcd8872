#pragma once
// The tools the add-in's menu reaches: five tool windows and six commands.

#include <memory>

#include "host/window_system.h"
#include "host/workbook.h"

namespace sp::tools {

// Tool windows: a new, not yet loaded instance per call (nullptr when the tool is absent).
std::shared_ptr<ToolWindow> NewSalarySlipWindow(Application& app);     // frmGZT
std::shared_ptr<ToolWindow> NewIncomeTaxWindow(Application& app);      // frmGS
std::shared_ptr<ToolWindow> NewCashBreakdownWindow(Application& app);  // frmDH
std::shared_ptr<ToolWindow> NewLookupWindow(Application& app);         // frmFindD
std::shared_ptr<ToolWindow> NewSummaryWindow(Application& app);        // frmHZ

// Commands that run at once on the selection.
void CrossCheckAreas(Application& app);
void FilterUniqueByRows(Application& app);
void FilterUniqueByColumns(Application& app);
void MarkDuplicateRecords(Application& app);
void ClearDuplicateData(Application& app);
void FillDuplicateData(Application& app);

}  // namespace sp::tools
