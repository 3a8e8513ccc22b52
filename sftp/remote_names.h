#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Names on the server are bytes; most are UTF-8, some are not (old Latin-1 files, broken archives). Every byte
// that is not part of valid UTF-8 becomes the lone low surrogate U+DC00 + byte, which no valid UTF-8 can yield,
// so a name shown with odd characters still goes back to the server as exactly the bytes it came as.
QString decodeRemoteName(QByteArrayView bytes);
QByteArray encodeRemotePath(const QString &path);
