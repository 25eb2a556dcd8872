#pragma once
// How far the reading of a workbook file has come, for a front end that polls it from another
// thread while the file is read.

#include <atomic>
#include <cstdint>

namespace sp::io {

// Work is counted in bytes: the declared size of every part to inflate, and of every part's
// XML to read. The total is known once the package's directory is read; what is counted done
// never passes it before the reading ends.
class OpenProgress {
 public:
  // 0 before the reading starts, 1 once it has ended (read or refused).
  double Fraction() const noexcept;
  // Whether the amount of work is known yet (a fraction means something).
  bool Measured() const noexcept { return total_.load(std::memory_order_relaxed) > 0; }
  bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }

  // The work counted so far and the work expected, in bytes.
  std::uint64_t Done() const noexcept { return done_.load(std::memory_order_relaxed); }
  std::uint64_t Total() const noexcept { return total_.load(std::memory_order_relaxed); }

  void Expect(std::uint64_t units) noexcept { total_.fetch_add(units, std::memory_order_relaxed); }
  void Advance(std::uint64_t units) noexcept { done_.fetch_add(units, std::memory_order_relaxed); }
  void Finish() noexcept { finished_.store(true, std::memory_order_release); }

 private:
  std::atomic<std::uint64_t> done_{0}, total_{0};
  std::atomic<bool> finished_{false};
};

// Binds `progress` to the current thread for the reading code below it to report to; the
// previous binding comes back when the scope ends. Null binds nothing.
class OpenProgressScope {
 public:
  explicit OpenProgressScope(OpenProgress* progress) noexcept;
  ~OpenProgressScope();
  OpenProgressScope(const OpenProgressScope&) = delete;
  OpenProgressScope& operator=(const OpenProgressScope&) = delete;

 private:
  OpenProgress* previous_;
};

// The reading code's reports, to the progress bound to this thread (nothing when none is).
void ExpectWork(std::uint64_t units) noexcept;
void WorkDone(std::uint64_t units) noexcept;

}  // namespace sp::io
