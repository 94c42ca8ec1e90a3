// Runs the chain of exit actions (see exit_chain.h).
#include "platform/exit_chain.h"

namespace velna {

void ExitChain::RunAll() {
  // An action that reinstalls itself forever would hang the end; a generous bound stops that.
  for (int guard = 0; current_ && guard < 1000; ++guard) {
    Action action = std::move(current_);
    current_ = nullptr;
    action();
  }
}

}  // namespace velna
