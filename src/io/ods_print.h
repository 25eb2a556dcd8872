#pragma once
// The page setup of each table of an .ods: the page layout of the master page its table style
// names (orientation, paper, margins, scale or fit to pages, centring, gridlines and
// headings) and the table's print ranges. Headers and footers of an .ods are not read.

#include <vector>

#include "host/page_setup.h"
#include "io/package.h"

namespace sp::io {

// The page setup of each table in document order (a default one for a table whose styles
// say nothing). What cannot be read is left at its default; it never fails the open.
std::vector<PageSetup> ReadOdsPageSetups(Package& package);

}  // namespace sp::io
