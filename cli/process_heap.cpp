#include "process_heap.h"

#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr int kHeapBytes = 16 << 20; // address space only: pages come when touched
} // namespace

void PrepareCompileHeap()
{
    if (mallopt(M_MMAP_THRESHOLD, 2 * kHeapBytes) != 1 || mallopt(M_TRIM_THRESHOLD, 2 * kHeapBytes) != 1 ||
        mallopt(M_TOP_PAD, 0) != 1)
        return;
    // The allocator writes the heading of its next piece where the heap ends now, and a
    // page written before the marking holds its whole huge page to plain pages. So the
    // heap is first made to end one page short of a huge-page boundary: that heading
    // takes the one page, and everything from the boundary on is marked before it is
    // touched. Freeing the piece leaves all of it to the allocator. The heading of what
    // follows the piece was written at its end before the marking; the last huge page is
    // left unmarked, or that one heading would have the whole page cleared for it.
    const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t boundary = (brk + page + kHugePage - 1) & ~(kHugePage - 1);
    if (::sbrk(static_cast<intptr_t>(boundary - page - brk)) == reinterpret_cast<void *>(-1))
        return;
    void *piece = std::malloc(kHeapBytes);
    if (!piece)
        return;
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (end > boundary + kHugePage)
        ::madvise(reinterpret_cast<void *>(boundary), end - boundary - kHugePage, MADV_HUGEPAGE);
    std::free(piece);
}
