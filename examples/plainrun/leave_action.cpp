#include "leave_action.h"

namespace plainrun {
namespace {

// The calling thread's most recently registered action that is still in
// scope; each one links to the one registered before it.
thread_local LeaveAction* innermostLeaveAction = nullptr;

}  // namespace

LeaveAction::LeaveAction() noexcept : outer_(innermostLeaveAction) { innermostLeaveAction = this; }

LeaveAction::~LeaveAction() { innermostLeaveAction = outer_; }

void LeaveAction::leave() noexcept {
  if (!pending_) return;
  pending_ = false;
  act();
}

void runPendingLeaveActions() noexcept {
  for (LeaveAction* action = innermostLeaveAction; action != nullptr; action = action->outer_) {
    action->leave();
  }
}

}  // namespace plainrun
