#pragma once
// Everything a formula table's entry holds, as one text with names spelled out rather than
// numbered, so that entries of different tables can be compared: two texts are equal exactly
// when the entries are alike. Shared by the formula tests and the fuzzer (no test framework).

#include <cstdio>
#include <string>

#include "host/formula/formula.h"

namespace sp::formula::testing {

inline std::string EntryDump(const FormulaTable& t, FormulaId id) {
  if (id == 0) return "(none)";
  const Formula& f = t.Get(id);
  std::string out = "text[" + f.text + "] flags " + std::to_string(f.flags) + "\nrefs";
  auto name = [&](NameId n) { return n ? "'" + std::string(t.Name(n)) + "'" : std::string("-"); };
  for (const Ref& r : f.refs) {
    char buf[160];
    std::snprintf(buf, sizeof buf, " [kind %d form %d flags %d r1 %d c1 %d r2 %d c2 %d at %u ",
                  static_cast<int>(r.kind), static_cast<int>(r.sheetForm), r.flags, r.r1, r.c1,
                  r.r2, r.c2, r.at);
    out += buf + name(r.sheet1) + " " + name(r.sheet2) + " " + name(r.name) + "]";
  }
  out += "\nprogram";
  for (const Op& op : f.program)
    out += " " + std::to_string(static_cast<int>(op.code)) + "/" + std::to_string(op.argc) + "/" +
           std::to_string(op.index) + "/" + std::to_string(op.span) + "/" + std::to_string(op.aux);
  out += "\nconstants";
  for (const Constant& k : f.constants) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " %d/%d/%d/%u/%.17g", static_cast<int>(k.kind), k.boolean,
                  static_cast<int>(k.error), k.text, k.number);
    out += buf;
  }
  out += "\narrays";
  for (const ArrayConst& a : f.arrays)
    out +=
        " " + std::to_string(a.first) + "/" + std::to_string(a.rows) + "x" + std::to_string(a.cols);
  out += "\ntexts";
  for (const std::string& s : f.texts) out += " [" + s + "]";
  return out;
}

}  // namespace sp::formula::testing
