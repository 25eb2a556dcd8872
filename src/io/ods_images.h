#pragma once
// Pictures of an .ods put on the host's sheets.

#include <vector>

#include "host/worksheet.h"
#include "io/ods_reader.h"
#include "io/package.h"

namespace sp::io {

// Puts the pictures `doc` found on the sheets (`sheets[i]` is the document's table i, whose
// column widths and row heights are read already). Returns how many pictures were not kept: an
// image in a format the host does not keep, or one missing from the package.
int KeepOdsPictures(Package& package, const OdsDocument& doc,
                    const std::vector<Worksheet*>& sheets);

}  // namespace sp::io
