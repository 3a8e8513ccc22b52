#include "app/remote/folder_listing.h"
#include "app/remote/operation_runner.h"
#include "sftp/sftp_client.h"

struct SftpBrowserService::Walk
{
    qint64 total = 0;
    int entries = 0;
    bool truncated = false;
};

QCoro::Task<FolderSize> SftpBrowserService::folderSize(QString path)
{
    auto state = std::make_shared<Walk>();
    co_await walk(path, state);
    co_return FolderSize{state->total, state->truncated};
}

// Depth first in the server's order, one listing at a time; a folder the server refuses adds nothing.
QCoro::Task<void> SftpBrowserService::walk(QString folder, std::shared_ptr<Walk> state)
{
    if (state->truncated)
        co_return;
    QPointer<SftpBrowserService> self(this);
    QList<SftpEntry> entries;
    try {
        // Walks yield to what the user is waiting for, such as the listing of the folder on screen.
        Operation<QList<SftpEntry>> listing = [folder](RemoteSession &session) {
            return session.sftp().listDirectory(folder, SftpPriority::Background);
        };
        entries = co_await _run(listing);
    } catch (const SftpStatusError &) {
        co_return;
    }
    if (!self)
        throw serviceGone();
    for (const SftpEntry &entry : std::as_const(entries)) {
        if (state->truncated)
            break;
        if (isDotEntry(entry.name))
            continue;
        if (++state->entries > walkEntryLimit) {
            state->truncated = true;
            break;
        }
        if (entry.attributes.isDirectory())
            co_await walk(_join(folder, entry.name), state);
        else
            state->total += sizeOf(entry.attributes);
    }
}
