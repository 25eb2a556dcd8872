// Operating-system failures said in Chinese, the system's text after them in parentheses.

#include "host/system_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace sp {
namespace {

TEST(SystemErrors, EachErrnoIsSaidInChineseWithTheSystemTextInParentheses) {
  struct Case {
    int err;
    const char* meaning;
  } cases[] = {
      {ENOENT, "文件或文件夹不存在"},
      {EACCES, "没有访问权限"},
      {EPERM, "没有访问权限"},
      {ENOTDIR, "路径中有一部分不是文件夹"},
      {EISDIR, "这是一个文件夹"},
      {ENOSPC, "磁盘空间不足"},
      {EROFS, "只读"},
      {EIO, "读写磁盘时出错"},
      {EMFILE, "打开的文件太多"},
      {ENAMETOOLONG, "太长"},
      {EXDEV, "不同的磁盘"},
      {9999, "系统错误（编号 9999）"},
  };
  for (const Case& c : cases) {
    const std::string text = SystemErrorText(c.err);
    // strerror is asked at run time, so the expected ending follows the platform's own wording for
    // each number, 9999 included.
    const std::string system = "（" + std::string(std::strerror(c.err)) + "）";
    size_t meaning = text.find(c.meaning), paren = text.rfind(system);
    // Both positions must be found before they are compared: npos is the largest size_t, so a
    // missing ending would otherwise pass the less-than check.
    ASSERT_NE(meaning, std::string::npos) << text;
    ASSERT_NE(paren, std::string::npos) << text;
    EXPECT_LT(meaning, paren) << text;
    EXPECT_EQ(paren + system.size(), text.size()) << text;  // the system's text comes last
  }
}

TEST(SystemErrors, LoaderTextsAreSaidInChinese) {
  // The loader names the library by fd, a path that means nothing to the user; path is the name
  // that must appear in its place.
  const std::string fd = "/proc/self/fd/7", path = "/home/u/libaddin.so";
  struct Case {
    std::string loader;
    const char* meaning;
  } cases[] = {
      {fd + ": file too short", "不是有效的加载项库"},
      {fd + ": invalid ELF header", "不是有效的加载项库"},
      {fd + ": wrong ELF class: ELFCLASS32", "不适用于本机"},
      {fd + ": undefined symbol: _ZN2sp3FooEv", "版本不符"},
      {"libmissing.so.3: cannot open shared object file: No such file or directory",
       "依赖的其他库"},
      {fd + ": something new", "无法载入该库"},
  };
  for (const Case& c : cases) {
    std::string text = LibraryLoadErrorText(c.loader, fd, path);
    // The loader's text follows in parentheses, with the library's own path in it.
    size_t meaning = text.find(c.meaning), paren = text.find("（");
    ASSERT_NE(meaning, std::string::npos) << text;
    ASSERT_NE(paren, std::string::npos) << text;
    EXPECT_LT(meaning, paren) << text;
    EXPECT_EQ(text.find(fd), std::string::npos) << text;
    // The row about libmissing.so.3 names another library and never mentions fd, so there is
    // nothing to replace and the library's own path is not demanded.
    if (c.loader.find(fd) != std::string::npos) {
      EXPECT_NE(text.find(path), std::string::npos) << text;
    }
  }
  // Compared whole, unlike the fragment searches above: without loader text the general sentence
  // stands alone, with no parentheses and no path.
  EXPECT_EQ(LibraryLoadErrorText("", "", path), "无法载入该库");
}

}  // namespace
}  // namespace sp
