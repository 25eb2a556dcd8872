#pragma once
// .csv text made ready for the reader.

#include <string>
#include <string_view>

namespace sp::io {

// A .csv text rewritten in the one form the reader takes (see import_csv.cpp).
std::string CsvWithLineFeeds(std::string_view in);

}  // namespace sp::io
