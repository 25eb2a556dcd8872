#pragma once
// The undo and redo history of one workbook, built on its change record: each user action (a
// typed edit, one tool run, a paste) becomes one step holding what its changes replaced.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "host/change.h"

namespace sp {

class Workbook;

class History final : public ChangeRecorder {
 public:
  static constexpr size_t kDefaultBudget = size_t{256} << 20;

  explicit History(Workbook& book);
  ~History() override;
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  void BeforeChange(const Change& change) override;

  // Undoes the last step (redoes the last undone one); false when there is none.
  bool Undo();
  bool Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  int UndoCount() const;
  int RedoCount() const;

  // Memory held by all steps, and by the newest step that can be undone (0 when none).
  size_t MemoryBytes() const { return bytes_; }
  size_t LastStepBytes() const;
  // The most memory the steps may hold; the oldest steps go first when they hold more.
  void SetBudget(size_t bytes);
  size_t Budget() const { return budget_; }

 private:
  struct Record;
  struct Step;
  void CalculateAfterReplay(const Step& step);

  void Capture(Step& step, const Change& change);
  void Add(Step& step, Record record);
  Step Replay(Step& step);
  void DropViewOnlyTail();
  void Trim();

  Workbook& book_;
  std::deque<Step> undo_;         // oldest first (trimmed from the front)
  std::deque<Step> redo_;         // the next step to redo last
  std::unique_ptr<Step> replay_;  // what an undo or redo in progress replaces
  size_t bytes_ = 0;
  size_t budget_ = kDefaultBudget;
};

}  // namespace sp
