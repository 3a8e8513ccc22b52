#pragma once

#include <QCoro/QCoroTask>

#include <memory>

// The on-device cache of folder listings and folder totals, loaded once and shared by every browser screen.
class LocalCache
{
public:
    // Always gives a usable cache.
    static QCoro::Task<std::shared_ptr<LocalCache>> load();
};
