#include "io/workbook_io.h"

namespace sp::io {

WorkbookPtr OpenWorkbook(Application&, const std::string& path) {
  throw HostError("无法打开“" + path + "”：尚不支持读取工作簿文件。");
}

void SaveWorkbook(Workbook&, const std::string& path) {
  throw HostError("无法保存“" + path + "”：尚不支持写入工作簿文件。");
}

}  // namespace sp::io
