#pragma once
// Helpers shared by tool tests: blocks written as rows of values, and the texts of the message
// boxes a run showed.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/value.h"
#include "host/window_system.h"

namespace sp::test {

// A block from rows of values; a short row leaves the rest of its cells empty.
inline Block BlockOf(const std::vector<std::vector<Value>>& rows) {
  int cols = 0;
  for (const auto& r : rows) cols = std::max(cols, static_cast<int>(r.size()));
  Block b(static_cast<int>(rows.size()), cols);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      b(static_cast<int>(r) + 1, static_cast<int>(c) + 1) = rows[r][c];
  return b;
}

// The texts of the message boxes shown, checking that each is a "系统提示" box of `style`.
inline std::vector<std::string> MessageTexts(const HeadlessWindowSystem& ws,
                                             int style = vbExclamation) {
  std::vector<std::string> out;
  for (const auto& m : ws.Messages()) {
    EXPECT_EQ(m.style, style);
    EXPECT_EQ(m.title, "系统提示");
    out.push_back(m.text);
  }
  return out;
}

}  // namespace sp::test
