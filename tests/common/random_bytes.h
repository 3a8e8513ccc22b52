#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

// Pseudo-random bytes for test files: the same seed gives the same bytes, so a failure can be replayed.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator(seed).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}
