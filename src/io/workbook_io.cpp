#include "io/workbook_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <orcus/format_detection.hpp>
#include <sstream>

#include "host/calculation.h"
#include "host/system_errors.h"
#include "host/window_system.h"
#include "io/orcus_import.h"
#include "io/xlsx_export.h"

namespace sp::io {

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

[[noreturn]] void FailOpen(const std::string& path, const std::string& reason) {
  throw HostError("无法打开“" + path + "”：" + reason);
}

[[noreturn]] void FailSave(const std::string& path, const std::string& reason) {
  throw HostError("无法保存“" + path + "”：" + reason);
}

std::string ReadAll(const std::string& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) FailOpen(path, "文件不存在。");
  if (fs::is_directory(status)) FailOpen(path, "这是一个文件夹，不是工作簿文件。");
  std::ifstream in(path, std::ios::binary);
  if (!in) FailOpen(path, "无法读取文件：" + SystemErrorText(errno) + "。");
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) FailOpen(path, "读取文件时出错。");
  return std::move(out).str();
}

bool IsUtf8(std::string_view s) {
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// A text file as UTF-8: a byte-order mark is dropped; text that is not UTF-8 is read as GB18030,
// the encoding Chinese spreadsheet programs write .csv files in.
std::string CsvAsUtf8(std::string content, const std::string& path) {
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
  if (IsUtf8(content)) return content;
  UErrorCode status = U_ZERO_ERROR;
  std::string out(content.size() * 2 + 16, '\0');
  int32_t len = ucnv_convert("UTF-8", "GB18030", out.data(), static_cast<int32_t>(out.size()),
                             content.data(), static_cast<int32_t>(content.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(len + 1, '\0');
    len = ucnv_convert("UTF-8", "GB18030", out.data(), static_cast<int32_t>(out.size()),
                       content.data(), static_cast<int32_t>(content.size()), &status);
  }
  if (U_FAILURE(status)) FailOpen(path, "文件的文字编码无法识别（应为 UTF-8 或 GB18030）。");
  out.resize(len);
  return out;
}

FileFormat DetectFormat(const std::string& content, const std::string& path) {
  std::string ext = Lower(fs::path(path).extension().string());
  if (ext == ".csv") return FileFormat::Csv;
  if (content.empty()) FailOpen(path, "文件是空的，不是工作簿文件。");
  orcus::format_t f = orcus::format_t::unknown;
  try {
    f = orcus::detect(reinterpret_cast<const unsigned char*>(content.data()), content.size());
  } catch (const std::exception&) {
    f = orcus::format_t::unknown;
  }
  if (f == orcus::format_t::xlsx) return FileFormat::Xlsx;
  if (f == orcus::format_t::ods) return FileFormat::Ods;
  bool zip = content.rfind("PK\x03\x04", 0) == 0;
  bool ole = content.rfind("\xD0\xCF\x11\xE0", 0) == 0;
  if (ole) FailOpen(path, "这是旧版 .xls 格式或加密的文件，不受支持，请另存为 .xlsx 后再打开。");
  // Macro-enabled workbooks and templates are not recognised by liborcus's detection; their
  // cells are read like those of any .xlsx. A damaged file is reported by the reading.
  if (zip && (ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm"))
    return FileFormat::Xlsx;
  if (zip && ext == ".ods") FailOpen(path, "文件已损坏，无法读取其中的工作簿。");
  FailOpen(path, "文件不是可以打开的工作簿（支持 .xlsx、.ods 和 .csv 格式）。");
}

}  // namespace

WorkbookPtr OpenWorkbook(Application& app, const std::string& path) {
  std::string content = ReadAll(path);
  FileFormat format = DetectFormat(content, path);
  if (format == FileFormat::Csv) content = CsvAsUtf8(std::move(content), path);

  fs::path p(path);
  auto book = std::make_shared<Workbook>(&app, p.filename().string());
  std::vector<std::string> notes;
  try {
    ImportWorkbook(*book, content, format, p.stem().string(), &notes);
  } catch (const ImportFailure& f) {
    FailOpen(path, f.reason);
  }
  book->Calc().Opened();
  app.AddWorkbook(book);
  if (!notes.empty()) {
    std::string text = "“" + p.filename().string() + "”中有些内容没有读入：";
    for (const std::string& n : notes) text += "\n" + n;
    MsgBox(app, text, vbExclamation);
  }
  return book;
}

void SaveWorkbook(Workbook& book, const std::string& path) {
  if (path.empty()) FailSave(path, "没有给出文件名。");
  fs::path target(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) FailSave(path, "已有同名的文件夹。");
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  if (!fs::is_directory(dir, ec)) FailSave(path, "文件夹“" + dir.string() + "”不存在。");

  // A temporary file beside the target, renamed over it once complete.
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) FailSave(path, "无法在目标文件夹中写入：" + SystemErrorText(errno) + "。");
  close(fd);
  const std::string tmp = tmpl;
  auto discard = [&] { ::unlink(tmp.c_str()); };

  try {
    ExportXlsx(book, tmp);
  } catch (const ExportFailure& f) {
    discard();
    FailSave(path, f.reason);
  } catch (const std::bad_alloc&) {
    discard();
    FailSave(path, "内存不足。");
  }

  // Keep the permissions of the file being replaced; a new file gets the usual ones.
  struct stat st {};
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::chmod(tmp.c_str(), mode);

  int tfd = ::open(tmp.c_str(), O_RDONLY);
  bool synced = tfd >= 0 && ::fsync(tfd) == 0;
  if (tfd >= 0) ::close(tfd);
  if (!synced) {
    discard();
    FailSave(path, "写入磁盘时出错，磁盘可能已满。");
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    discard();
    FailSave(path, "无法替换原文件：" + SystemErrorText(err) + "。");
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  book.SetName(target.filename().string());
}

}  // namespace sp::io
