#include "io/open_progress.h"

#include <algorithm>

namespace sp::io {
namespace {
thread_local OpenProgress* bound = nullptr;
}

double OpenProgress::Fraction() const noexcept {
  if (Finished()) return 1.0;
  const std::uint64_t total = total_.load(std::memory_order_relaxed);
  if (total == 0) return 0.0;
  const double f =
      static_cast<double>(done_.load(std::memory_order_relaxed)) / static_cast<double>(total);
  // What follows the counted work (formulas, the workbook's assembly) keeps the last step open.
  return std::clamp(f, 0.0, 0.99);
}

OpenProgressScope::OpenProgressScope(OpenProgress* progress) noexcept : previous_(bound) {
  bound = progress;
}

OpenProgressScope::~OpenProgressScope() { bound = previous_; }

void ExpectWork(std::uint64_t units) noexcept {
  if (bound) bound->Expect(units);
}

void WorkDone(std::uint64_t units) noexcept {
  if (bound) bound->Advance(units);
}

}  // namespace sp::io
