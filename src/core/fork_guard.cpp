#include "core/fork_guard.h"

#include <atomic>

#include <pthread.h>

namespace kavra {

namespace {

// The one piece of process-wide state of the library: written once by the
// child handler (which runs in the child alone, before fork() returns there),
// read by every parallel loop.
std::atomic<bool> forked{false};
std::atomic<bool> installed{false};

void markForkedChild() { forked.store(true, std::memory_order_relaxed); }

} // namespace

void installForkGuard() {
    if (installed.exchange(true)) return;
    // A failure (only possible when the C library runs out of memory) leaves
    // the guard off: forked children then behave as they would without it.
    if (pthread_atfork(nullptr, nullptr, &markForkedChild) != 0) installed.store(false);
}

bool inForkedChild() { return forked.load(std::memory_order_relaxed); }

} // namespace kavra
