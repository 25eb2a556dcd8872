#include "host/displacement.h"

#include <algorithm>

namespace sp {

std::optional<int> Displacement::Line(int n) const {
  if (count >= 0) {
    if (n < at) return n;
    if (n > LastLine() - count) return std::nullopt;
    return n + count;
  }
  if (n < at) return n;
  if (n < DeletedEnd()) return std::nullopt;
  return n + count;
}

std::optional<Rect> Displacement::Apply(Rect r) const {
  int& lo = axis == Axis::Rows ? r.r1 : r.c1;
  int& hi = axis == Axis::Rows ? r.r2 : r.c2;
  if (count >= 0) {
    if (lo >= at) {
      if (lo > LastLine() - count) return std::nullopt;
      lo += count;
    }
    if (hi >= at) hi = hi > LastLine() - count ? LastLine() : hi + count;
    return r;
  }
  // The first line kept at or after lo and the last line kept at or before hi.
  int end = DeletedEnd();
  int newLo = lo < at ? lo : (lo < end ? at : lo + count);
  int newHi = hi < at ? hi : (hi < end ? at - 1 : hi + count);
  if (newLo > newHi) return std::nullopt;
  lo = newLo;
  hi = newHi;
  return r;
}

}  // namespace sp
