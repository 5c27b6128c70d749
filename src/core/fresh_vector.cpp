#include "core/fresh_vector.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kavra {

void adviseHugePagesOfLarge(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(data) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(data) + bytes) / page * page;
    if (end <= begin) return;
    // Only advice: a kernel without transparent huge pages refuses it, and
    // the vector then works exactly as before.
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    // The vector rarely starts or ends on a huge page boundary: up to 2 MiB
    // at each end stays in small pages, and a fault per small page costs far
    // more than the kernel filling them in one call. Those ends are
    // populated here (older kernels refuse, and they fault as before); the
    // huge pages between are left to the first write, often on workers.
    const uintptr_t hugeBegin = (begin + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t hugeEnd = end / kHugePage * kHugePage;
    if (hugeBegin >= hugeEnd) return;
    if (hugeBegin > begin) (void)madvise(reinterpret_cast<void*>(begin), hugeBegin - begin, MADV_POPULATE_WRITE);
    if (end > hugeEnd) (void)madvise(reinterpret_cast<void*>(hugeEnd), end - hugeEnd, MADV_POPULATE_WRITE);
#endif
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace kavra
