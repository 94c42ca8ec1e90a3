// The SIGBUS guard of mapped reads (see mapping_guard.h).
#include "platform/posix/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>

namespace velna {
namespace {

constexpr int kLostPageMark = SIGURG;

extern "C" void ReplaceLostPage(int, siginfo_t* info, void* context) {
  // BUS_ADRERR: the address lies in a mapping whose file cannot give that page.
  if (info->si_code == BUS_ADRERR) {
    auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(page - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(address), page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      // The faulting read runs again and sees zeros; the thread keeps the mark.
      sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, kLostPageMark);
      return;
    }
  }
  // Anything else: the default action, once the faulting instruction runs again; a SIGBUS that
  // another process sent runs no instruction again, so it is raised anew (blocked until we return).
  ::signal(SIGBUS, SIG_DFL);
  if (info->si_code <= 0) ::raise(SIGBUS);
}

}  // namespace

void InstallMappingGuard() {
  struct sigaction action = {};
  action.sa_sigaction = ReplaceLostPage;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &action, nullptr);
}

bool TakeLostPageMark() {
  sigset_t now;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &now) != 0 || sigismember(&now, kLostPageMark) != 1) {
    return false;
  }
  sigset_t mark;
  sigemptyset(&mark);
  sigaddset(&mark, kLostPageMark);
  pthread_sigmask(SIG_UNBLOCK, &mark, nullptr);
  return true;
}

}  // namespace velna
