/*
 * Makes a new cache object at each call and suspends nowhere.
 */
#include "local_cache.h"

QCoro::Task<std::shared_ptr<LocalCache>> LocalCache::load()
{
    co_return std::make_shared<LocalCache>();
}
