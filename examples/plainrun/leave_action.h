// Leave actions: what a thread must do however it leaves a scope, by
// returning or through the failure stop.
//
// A ScopedLeaveAction runs its action when its scope ends normally. The
// failure stop never returns, so no destructor runs on that way out; instead
// it calls runPendingLeaveActions(), which runs every action still pending on
// the calling thread, the most recently registered first. Each action runs
// exactly once, whichever of the two comes first.
#pragma once

#include <concepts>
#include <utility>

namespace plainrun {

class LeaveAction {
 public:
  LeaveAction(const LeaveAction&) = delete;
  LeaveAction& operator=(const LeaveAction&) = delete;

  // Runs, innermost first, the calling thread's actions that have not run.
  friend void runPendingLeaveActions() noexcept;

 protected:
  LeaveAction() noexcept;  // registers as the thread's innermost action
  ~LeaveAction();          // unregisters

  // Runs the action unless it already ran.
  void leave() noexcept;

 private:
  virtual void act() noexcept = 0;

  LeaveAction* const outer_;
  bool pending_ = true;
};

void runPendingLeaveActions() noexcept;

template <std::invocable Action>
class ScopedLeaveAction final : public LeaveAction {
 public:
  explicit ScopedLeaveAction(Action action) noexcept : action_(std::move(action)) {}
  ScopedLeaveAction(const ScopedLeaveAction&) = delete;
  ScopedLeaveAction& operator=(const ScopedLeaveAction&) = delete;
  ~ScopedLeaveAction() { leave(); }

 private:
  void act() noexcept override { action_(); }

  Action action_;
};

}  // namespace plainrun
