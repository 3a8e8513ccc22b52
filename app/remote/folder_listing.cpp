/*
 * Turns the entries an SFTP server lists into ordered browser rows. SftpBrowserService::list
 * passes _run an operation that calls sortedListing, which awaits the server's entries and hands
 * them to browserEntries to filter, size and sort. The folder walk also uses isDotEntry and
 * sizeOf, so changing either alters its totals too.
 */
#include "app/remote/folder_listing.h"

#include "app/remote/operation_runner.h"
#include "sftp/sftp_client.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

const QString currentFolder = QStringLiteral(".");
const QString parentFolder = QStringLiteral("..");

// A row with the key it sorts by, lower-cased once rather than in every comparison.
struct SortableRow
{
    QString key;
    BrowserEntry row;
};

bool comesBefore(const SortableRow &a, const SortableRow &b)
{
    // A folder "zeta" precedes a file "alpha"; equal rows give false both ways, as the sort
    // requires.
    if (a.row.isDir != b.row.isDir)
        return a.row.isDir;
    // Plain UTF-16 code-unit order of the lower-cased names, without locale rules.
    return a.key < b.key;
}

} // namespace

bool isDotEntry(const QString &name)
{
    return name == currentFolder || name == parentFolder;
}

qint64 sizeOf(const SftpAttributes &attributes)
{
    // The wire carries an unsigned 64-bit size; anything past qint64 would turn negative.
    constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
    // Capped before the cast: 2^63 becomes 2^63 - 1, and a missing size becomes 0.
    return qint64(std::min(attributes.size.value_or(0), largest));
}

QList<BrowserEntry> browserEntries(const QList<SftpEntry> &entries)
{
    std::vector<SortableRow> sortable;
    sortable.reserve(std::size_t(entries.size()));
    for (const SftpEntry &entry : entries) {
        if (!isDotEntry(entry.name))
            sortable.push_back({entry.name.toLower(),
                                BrowserEntry{entry.name, entry.attributes.isDirectory(), sizeOf(entry.attributes)}});
    }
    // Names differing only in case, such as "A" and "a", share a key and keep the server's order.
    std::stable_sort(sortable.begin(), sortable.end(), comesBefore);
    QList<BrowserEntry> rows;
    rows.reserve(qsizetype(sortable.size()));
    for (SortableRow &entry : sortable)
        rows.append(std::move(entry.row));
    return rows;
}

QCoro::Task<QList<BrowserEntry>> sortedListing(SftpClient &client, QString path)
{
    const QList<SftpEntry> entries = co_await client.listDirectory(path);
    co_return browserEntries(entries);
}

QCoro::Task<QList<BrowserEntry>> SftpBrowserService::list(QString path)
{
    Operation<QList<BrowserEntry>> listing = [path](RemoteSession &session) {
        return sortedListing(session.sftp(), path);
    };
    QList<BrowserEntry> rows;
    try {
        rows = co_await _run(listing);
    } catch (const SftpStatusError &error) {
        // Only a status error is reworded here; other exceptions reach the caller unchanged.
        throw SftpConnectionException(QStringLiteral("No se pudo abrir la carpeta: ") + error.message);
    }
    co_return rows;
}
