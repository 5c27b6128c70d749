#include "core/fork_guard.h"

#include <atomic>

#include <pthread.h>

namespace kavra {

namespace {

// The library's process-wide values: these two flags; hasAvx2()'s answer
// (core/cpu_features.h) and the entry layer's symbol `stop` (entry/
// binding.h; a symbol, which R never collects), both found once per process
// on first use and inherited by a forked child, for which they hold as well.
// Only `forked` differs between a parent and its child: written once by the
// child handler (which runs in the child alone, before fork() returns
// there), read by every parallel loop. `installed` keeps the handler from
// being registered twice.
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
