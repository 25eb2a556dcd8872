#pragma once
// Small helpers shared by the summary tests: blocks from rows of values, and blocks as texts.

#include <string>
#include <vector>

#include "host/value.h"
#include "support/blocks.h"

namespace sp::summary_test {

inline Value N(double d) { return Value::Number(d); }
inline Value T(const char* s) { return Value::Text(s); }
inline Value E() { return Value(); }

inline Block MakeBlock(const std::vector<std::vector<Value>>& rows) { return test::BlockOf(rows); }

using Texts = std::vector<std::vector<std::string>>;

// The text form of every cell of a block, row by row.
inline Texts TextsOf(const Block& b) {
  Texts out(b.rows(), std::vector<std::string>(b.cols()));
  for (int r = 1; r <= b.rows(); ++r)
    for (int c = 1; c <= b.cols(); ++c) out[r - 1][c - 1] = TextForm(b(r, c));
  return out;
}

}  // namespace sp::summary_test
