#pragma once
// Reading the data files that the side-by-side comparison scripts write: tab-separated, one
// heading line, then one record a line.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/value.h"

namespace sp::bench {

// A field: a number when the whole field reads as one, otherwise text; empty when empty.
inline Value ParseField(const std::string& s) {
  if (s.empty()) return Value();
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (end && *end == '\0') return Value::Number(d);
  return Value::Text(s);
}

// The records of a file as a block (the heading line goes to `header` when given). The block
// is as wide as the heading; a short line leaves the rest of its row empty. Exits with status
// 2 when the file cannot be read.
inline Block ReadTsv(const std::string& path, std::vector<std::string>* header) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> heading;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) fields.push_back(f);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    if (first) {
      heading = fields;
      first = false;
      continue;
    }
    rows.push_back(std::move(fields));
  }
  const int cols = static_cast<int>(heading.size());
  Block b(static_cast<int>(rows.size()), cols);
  for (int r = 1; r <= b.rows(); ++r)
    for (int c = 1; c <= cols && c <= static_cast<int>(rows[r - 1].size()); ++c)
      b(r, c) = ParseField(rows[r - 1][c - 1]);
  if (header) *header = std::move(heading);
  return b;
}

}  // namespace sp::bench
