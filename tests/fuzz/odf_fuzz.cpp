// Fuzz target of the OpenDocument formula conversion. Input: a formula as an .ods file holds it.
// Properties: nothing crashes, hangs or reads out of bounds; a converted formula that parses
// prints to a text that reads back as the same text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/formula/formula.h"
#include "host/formula/odf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace sp::formula;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto a1 = OdfFormulaToA1(text);
  OdfRangeToA1(text);
  if (!a1) return 0;
  FormulaTable table;
  FormulaId id = table.Parse(*a1, {1, 1});
  if (!id) return 0;
  std::string printed = table.Print(id, {1, 1});
  FormulaId again = table.Parse(printed, {1, 1});
  if (!again || table.Print(again, {1, 1}) != printed) {
    std::fprintf(stderr, "converted formula does not read back\n  [%s]\n  [%s]\n", a1->c_str(),
                 printed.c_str());
    std::abort();
  }
  table.Release(again);
  table.Release(id);
  return 0;
}
