// Threads after fork(): a child process forked from a parent that has run a
// parallel region must not open one itself.
//
// fork() copies only the calling thread. GNU libgomp keeps its pool of worker
// threads between regions, so in a child forked after the parent ran a region
// the next region waits for workers that were never copied, forever. R users
// fork all the time (parallel::mclapply, mcparallel, future's multicore
// backend), often right after a threaded call. A child handler registered
// once at load marks the process as forked; regionThreads() then grants a
// single thread and parallelChunks() runs on the calling thread without a
// region. The parent keeps its threads.
#pragma once

namespace kavra {

// Registers the child handler with pthread_atfork; called once from
// R_init_kavra. Further calls do nothing. The C library drops the handler
// when the shared library is unloaded, so no handler outlives the code.
void installForkGuard();

// Whether this process was forked after the library was loaded.
bool inForkedChild();

} // namespace kavra
