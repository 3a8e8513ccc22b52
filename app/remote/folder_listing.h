#pragma once

#include "app/remote/browser_entry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class SftpClient;
struct SftpAttributes;
struct SftpEntry;

// "." and "..", which listings leave out.
bool isDotEntry(const QString &name);
// The size the server gave, or 0; sizes past the largest qint64 are held at it.
qint64 sizeOf(const SftpAttributes &attributes);

// The rows of a listing without "." and "..", folders first, each group by lower-cased name.
QList<BrowserEntry> browserEntries(const QList<SftpEntry> &entries);
// A folder's rows, listed and sorted on the network thread so that a long listing does not hold up the GUI.
QCoro::Task<QList<BrowserEntry>> sortedListing(SftpClient &client, QString path);
