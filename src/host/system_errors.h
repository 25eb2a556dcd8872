#pragma once
// Failures reported by the operating system, said in Chinese for the user; the system's own
// text follows in parentheses for diagnosis.

#include <string>

namespace sp {

// What an errno value means, in Chinese, followed by the system's text in parentheses:
// "文件不存在（No such file or directory）".
std::string SystemErrorText(int err);

// Why a shared library could not be loaded, from the loader's text, in Chinese, followed by the
// loader's text in parentheses. `loadedAs` is the name the library was opened by; it is shown
// as `path` in the loader's text.
std::string LibraryLoadErrorText(std::string loaderText, const std::string& loadedAs,
                                 const std::string& path);

}  // namespace sp
