/*
 * Builds Chinese messages for errno values and for shared library load failures, each keeping the
 * raw system text in full-width parentheses. An errno value is looked up by a switch, while a
 * loader message has no code and is classified by the phrases found in it. That search runs on the
 * message after the library's name has been replaced in it.
 */
#include "host/system_errors.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace sp {

namespace {

// Returns nullptr for a code without a wording, which SystemErrorText turns into a text with the
// number, so 9999 begins "系统错误（编号 9999）".
const char* ErrnoMeaning(int err) {
  switch (err) {
    case ENOENT:
      return "文件或文件夹不存在";
    case EACCES:
    case EPERM:
      return "没有访问权限";
    case ENOTDIR:
      return "路径中有一部分不是文件夹";
    case EISDIR:
      return "这是一个文件夹，不是文件";
    case ELOOP:
      return "符号链接层数过多";
    case ENAMETOOLONG:
      return "文件名或路径太长";
    case ENOSPC:
      return "磁盘空间不足";
    case EDQUOT:
      return "超出了磁盘配额";
    case EROFS:
      return "文件所在的位置是只读的";
    case EIO:
      return "读写磁盘时出错";
    case EMFILE:
    case ENFILE:
      return "同时打开的文件太多";
    case ENOMEM:
      return "内存不足";
    case EEXIST:
      return "文件已存在";
    case EBUSY:
    case ETXTBSY:
      return "文件正被占用";
    case EXDEV:
      return "不能在不同的磁盘之间移动文件";
    case ENXIO:
    case ENODEV:
      return "设备不存在";
    case EINVAL:
      return "参数无效";
    default:
      return nullptr;
  }
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string SystemErrorText(int err) {
  const char* meaning = ErrnoMeaning(err);
  std::string text = meaning ? meaning : "系统错误（编号 " + std::to_string(err) + "）";
  return text + "（" + std::strerror(err) + "）";
}

std::string LibraryLoadErrorText(std::string loaderText, const std::string& loadedAs,
                                 const std::string& path) {
  if (!loadedAs.empty() && loadedAs != path) {
    for (size_t at; (at = loaderText.find(loadedAs)) != std::string::npos;)
      loaderText.replace(at, loadedAs.size(), path);
  }
  // Stays in place when no phrase below matches, as with a loader message in another language: the
  // phrases are English and case-sensitive.
  const char* meaning = "无法载入该库";
  // The first matching phrase decides, so the order of the tests matters when a message holds
  // several of them.
  if (Contains(loaderText, "cannot open shared object file")) {
    meaning = "找不到加载项库所依赖的其他库";
  } else if (Contains(loaderText, "file too short") || Contains(loaderText, "invalid ELF header") ||
             Contains(loaderText, "not an ELF") || Contains(loaderText, "ELF load command")) {
    meaning = "不是有效的加载项库";
  } else if (Contains(loaderText, "wrong ELF class") || Contains(loaderText, "machine")) {
    meaning = "加载项库不适用于本机的处理器架构";
  } else if (Contains(loaderText, "undefined symbol") || Contains(loaderText, "version `")) {
    meaning = "加载项库与本程序或系统库的版本不符，缺少它需要的函数";
  } else if (Contains(loaderText, "Permission denied")) {
    meaning = "没有读取加载项库的权限";
  } else if (Contains(loaderText, "No such file")) {
    meaning = "文件不存在";
  }
  // An empty loader text gives the meaning alone, without an empty pair of parentheses.
  return std::string(meaning) + (loaderText.empty() ? "" : "（" + loaderText + "）");
}

}  // namespace sp
