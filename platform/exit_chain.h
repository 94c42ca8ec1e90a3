// The run-time's chain of exit actions.
//
// A module that wants to act at the end keeps the action installed before its own and installs
// itself; when its action runs it reinstalls the kept one, so the chain goes on. RunAll calls the
// current action until none is left, which is how every kind of end passes through every module.
#pragma once

#include <functional>

namespace velna {

class ExitChain {
 public:
  using Action = std::function<void()>;

  const Action& Current() const { return current_; }
  void Install(Action action) { current_ = std::move(action); }

  // Runs the current action until an action leaves no successor installed.
  void RunAll();

 private:
  Action current_;
};

}  // namespace velna
