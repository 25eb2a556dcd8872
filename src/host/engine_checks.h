#pragma once
// Messages and checks shared by the units of the workbook engine (range, worksheet, workbook,
// application). Internal to src/host.

#include "host/errors.h"
#include "host/geometry.h"

namespace sp::engine {

inline constexpr const char* kDeletedSheet = "该工作表已被删除，无法再使用。";
inline constexpr const char* kChartSheet = "图表工作表上没有单元格，此操作需要普通工作表。";
inline constexpr const char* kProtectedSheet =
    "工作表受保护，不能修改其中的单元格。请先撤销工作表保护。";
inline constexpr const char* kProtectedStructure =
    "工作簿结构受保护，不能添加、删除、移动或重命名工作表。";
inline constexpr const char* kOutside = "地址超出工作表范围（工作表最多 65536 行、256 列）。";

inline void CheckRect(const Rect& r) {
  if (!r.InSheet()) throw HostError(kOutside);
}

}  // namespace sp::engine
