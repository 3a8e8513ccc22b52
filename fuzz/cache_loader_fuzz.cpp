// Loads arbitrary text as the cache file. Loading never fails; what it loads, written back, must load again as
// the very same content and encode to the very same text.

#include "cache/cache_format.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool sameContent(const CacheContent &a, const CacheContent &b)
{
    return a.listings.entries() == b.listings.entries() && a.folderSizes.entries() == b.folderSizes.entries();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const CacheContent loaded = decodeCacheContent(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QByteArray written = encodeCacheContent(loaded);
    const CacheContent reloaded = decodeCacheContent(written);
    if (!sameContent(loaded, reloaded) || encodeCacheContent(reloaded) != written)
        std::abort();
    return 0;
}
