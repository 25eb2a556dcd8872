#include "io/workbook_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <orcus/format_detection.hpp>
#include <sstream>

#include "host/system_errors.h"
#include "host/window_system.h"
#include "io/csv_export.h"
#include "io/office_convert.h"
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
  // Spreadsheet programs save "Unicode text" as UTF-16 with a byte-order mark.
  const char* from = "GB18030";
  if (content.rfind("\xFF\xFE", 0) == 0) {
    from = "UTF-16LE";
    content.erase(0, 2);
  } else if (content.rfind("\xFE\xFF", 0) == 0) {
    from = "UTF-16BE";
    content.erase(0, 2);
  } else if (IsUtf8(content)) {
    return content;
  }
  if (content.size() > static_cast<size_t>(INT32_MAX / 4)) FailOpen(path, "文件过大，无法读取。");
  UErrorCode status = U_ZERO_ERROR;
  std::string out(content.size() * 2 + 16, '\0');
  int32_t len = ucnv_convert("UTF-8", from, out.data(), static_cast<int32_t>(out.size()),
                             content.data(), static_cast<int32_t>(content.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(len + 1, '\0');
    len = ucnv_convert("UTF-8", from, out.data(), static_cast<int32_t>(out.size()), content.data(),
                       static_cast<int32_t>(content.size()), &status);
  }
  if (U_FAILURE(status))
    FailOpen(path, "文件的文字编码无法识别（应为 UTF-8、UTF-16 或 GB18030）。");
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
  // An .ods without its "mimetype" part is read like any other; our reader finds its content.
  if (zip && (ext == ".ods" || ext == ".ots")) return FileFormat::Ods;
  FailOpen(path, "文件不是可以打开的工作簿（支持 .xlsx、.ods 和 .csv 格式）。");
}

enum class SaveFormat { Xlsx, Csv, Office };

bool MacroEnabled(const std::string& path) {
  std::string ext = Lower(fs::path(path).extension().string());
  return ext == ".xlsm" || ext == ".xltm";
}

// The format a file name asks for; other names are refused with what can be saved.
SaveFormat SaveFormatOf(const std::string& path) {
  std::string ext = Lower(fs::path(path).extension().string());
  if (ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm") return SaveFormat::Xlsx;
  if (ext == ".csv") return SaveFormat::Csv;
  if (ext == ".ods" || ext == ".xls") {
    if (!FindOffice()) FailSave(path, OfficeMissingText(ext));
    return SaveFormat::Office;
  }
  FailSave(path, ext.empty()
                     ? "文件名没有扩展名，请使用 .xlsx、.xlsm、.csv、.ods 或 .xls。"
                     : "不支持保存为 " + ext + " 格式，请使用 .xlsx、.xlsm、.csv、.ods 或 .xls。");
}

// The workbook written as .xlsx in a private folder and converted by LibreOffice to `ext`
// ("ods", "xls"), into `tmp`.
void WriteThroughOffice(const Workbook& book, const std::string& tmp, const std::string& ext) {
  std::string dir = (fs::temp_directory_path() / "suanpan-save-XXXXXX").string();
  if (!mkdtemp(dir.data())) throw ExportFailure{"无法创建临时文件夹。"};
  struct Remove {
    std::string dir;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove{dir};
  std::string xlsx = (fs::path(dir) / "book.xlsx").string();
  ExportXlsx(book, xlsx);
  std::string bytes;
  try {
    bytes = ConvertWithOffice(xlsx, ext);
  } catch (const ConversionFailure& f) {
    throw ExportFailure{f.reason};
  }
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw ExportFailure{"写入文件时出错，磁盘可能已满。"};
}

// The active worksheet as CSV text (a .csv file holds one sheet, as spreadsheet programs save
// it).
void WriteCsv(const Workbook& book, const std::string& tmp) {
  WorksheetPtr sheet = book.ActiveSheet();
  if (!sheet || sheet->IsChart()) {
    for (const auto& s : book.Sheets())
      if (!s->IsChart()) {
        sheet = s;
        break;
      }
  }
  if (!sheet || sheet->IsChart()) throw ExportFailure{"工作簿中没有可以保存的工作表。"};
  std::string text = CsvText(*sheet);
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw ExportFailure{"写入文件时出错，磁盘可能已满。"};
}

}  // namespace

WorkbookPtr OpenWorkbook(Application& app, const std::string& path) {
  std::string content = ReadAll(path);
  // Formats read through LibreOffice: the binary workbooks of Excel and WPS. (An encrypted
  // .xlsx is also a compound file; it keeps its own refusal.)
  std::string ext = Lower(fs::path(path).extension().string());
  if (ext == ".xls" || ext == ".xlsb" || ext == ".et" || ext == ".ett") {
    if (content.empty()) FailOpen(path, "文件是空的，不是工作簿文件。");
    try {
      content = ConvertWithOffice(path, "xlsx");
    } catch (const ConversionFailure& f) {
      FailOpen(path, f.reason);
    }
  }
  FileFormat format = ext == ".xls" || ext == ".xlsb" || ext == ".et" || ext == ".ett"
                          ? FileFormat::Xlsx
                          : DetectFormat(content, path);
  if (format == FileFormat::Csv) content = CsvAsUtf8(std::move(content), path);

  fs::path p(path);
  auto book = std::make_shared<Workbook>(&app, p.filename().string());
  std::vector<std::string> notKept;
  try {
    ImportWorkbook(*book, content, format, p.stem().string(), &notKept);
  } catch (const ImportFailure& f) {
    FailOpen(path, f.reason);
  }
  app.AddWorkbook(book);
  // What will not be saved is said once, as the workbook opens.
  if (std::string notice = LossNotice(notKept); !notice.empty())
    MsgBox(app, "“" + p.filename().string() + "”：" + notice, vbInformation);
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
  const SaveFormat format = SaveFormatOf(path);

  // A temporary file beside the target, renamed over it once complete.
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) FailSave(path, "无法在目标文件夹中写入：" + SystemErrorText(errno) + "。");
  close(fd);
  const std::string tmp = tmpl;
  auto discard = [&] { ::unlink(tmp.c_str()); };

  try {
    if (format == SaveFormat::Csv)
      WriteCsv(book, tmp);
    else if (format == SaveFormat::Office)
      WriteThroughOffice(book, tmp, Lower(target.extension().string()).substr(1));
    else
      ExportXlsx(book, tmp, MacroEnabled(path));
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
  if (book.MacroProject() && !MacroEnabled(path) && book.App())
    MsgBox(*book.App(),
           "宏（VBA 工程）只能保存在启用宏的 .xlsm 文件中，“" + target.filename().string() +
               "”中没有保存宏。",
           vbInformation);
  if (format == SaveFormat::Csv && book.App()) {
    int others = -1;
    for (const auto& s : book.Sheets()) others += s->IsChart() ? 0 : 1;
    if (others > 0)
      MsgBox(*book.App(),
             ".csv 文件只能保存一张工作表：已保存当前工作表，其他 " + std::to_string(others) +
                 " 张工作表没有保存到“" + target.filename().string() + "”中。",
             vbInformation);
  }
}

}  // namespace sp::io
