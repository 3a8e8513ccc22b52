#pragma once

#include "securestore/keychain_store.h"

#include <QUuid>

#include <deque>

// A keychain service of its own for each test, so that "nothing stored" really is nothing stored.
// Stores live until the test program ends: a screen may still be reading when a test case returns.
inline KeychainStore &freshStore()
{
    static std::deque<KeychainStore> stores;
    return stores.emplace_back(QStringLiteral("Orvik Files test ") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}
