#include "sftp/large_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace {

#if defined(__linux__)
constexpr std::uintptr_t kHugePageSize = 2 * 1024 * 1024;

// Only whole huge pages inside the allocation may be advised; the partial ones at either end stay as they are.
void adviseHugePages(char *begin, qsizetype length)
{
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + kHugePageSize - 1) & ~(kHugePageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + std::uintptr_t(length)) & ~(kHugePageSize - 1);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE); // a hint: failure changes nothing
}
#else
void adviseHugePages(char *, qsizetype) {}
#endif

} // namespace

QByteArray reserveLargeBuffer(qsizetype capacity)
{
    QByteArray buffer;
    buffer.reserve(capacity);
    if (capacity > 0)
        adviseHugePages(buffer.data(), buffer.capacity());
    return buffer;
}

void preferHugePages(void *begin, qsizetype length)
{
    if (begin && length > 0)
        adviseHugePages(static_cast<char *>(begin), length);
}
