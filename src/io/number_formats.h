#pragma once
// The built-in number formats of .xlsx files, as a zh-CN spreadsheet program shows them.

#include <string>

namespace sp::io {

// The format code of a built-in number format id; empty when the id has none.
std::string BuiltinNumberFormat(size_t id);

}  // namespace sp::io
