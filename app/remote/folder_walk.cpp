#include "app/remote/folder_listing.h"
#include "app/remote/operation_runner.h"
#include "sftp/sftp_client.h"
#include "sftp/sftp_request_group.h"

#include <deque>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// Listings a walk keeps asked for and unanswered. Each folder costs about two round trips (open, then the read
// of its entries with the end of the folder), so a walk that waited for one folder at a time would be bound by
// the latency to the server. A listing in flight holds one or two of the transport's 64 background requests, so
// 32 keep them busy for a walk on its own. More would only queue in the transport, where each listing's time
// limit already runs: many walks at once would then need longer to work through what they asked for.
constexpr int listingsAhead = 32;
// Listings asked for ahead by all walks together. A folder of many sub-folders starts a walk for each; without a
// common bound twenty walks would queue 640 listings in the transport, and on a slow link those asked for last
// would spend their whole time limit waiting behind the others (a time-out there closes the shared connection).
// Entering a folder is never held back by this bound, so every walk keeps moving.
constexpr int listingsAheadForAllWalks = 64;

using ListingTask = QCoro::Task<QList<SftpEntry>>;

// Counts a listing as unanswered for as long as it runs, whatever its outcome.
class Unanswered
{
public:
    explicit Unanswered(std::shared_ptr<int> count) : m_count(std::move(count)) { ++*m_count; }
    ~Unanswered() { --*m_count; }
    Unanswered(const Unanswered &) = delete;
    Unanswered &operator=(const Unanswered &) = delete;

private:
    std::shared_ptr<int> m_count;
};

// The counts, the walk's and the one of all walks, are shared rather than the walk: a listing the walk never
// waits for may end after the walk.
ListingTask countedWhileUnanswered(ListingTask listing, std::shared_ptr<int> walkCount, std::shared_ptr<int> allCount)
{
    const Unanswered ofWalk(std::move(walkCount));
    const Unanswered ofAll(std::move(allCount));
    QList<SftpEntry> entries = co_await listing;
    co_return entries;
}

} // namespace

// Counts depth first in the server's order, as if one folder were read at a time, while the listings of the
// next folders to enter are already on their way.
struct SftpBrowserService::Walk
{
    // A folder the walk will enter, with its listing once asked for, and the means to give that listing up.
    struct Upcoming
    {
        QString folder;
        std::optional<ListingTask> listing;
        std::shared_ptr<SftpRequestGroup> requests;
    };

    qint64 total = 0;
    int entries = 0;
    bool truncated = false;
    // Every folder known and not yet entered, in the order the walk will enter them.
    std::deque<Upcoming> upcoming;
    std::shared_ptr<int> unanswered = std::make_shared<int>(0);

    Walk() = default;
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // Listings asked for and never entered (the walk stopped at the entry limit, or failed) are given up: their
    // requests are forgotten and their handles closed, rather than left to run out their time limit, which would
    // close the connection that the user's own work shares. Their outcome is ignored.
    ~Walk()
    {
        for (Upcoming &next : upcoming) {
            if (next.requests)
                NetworkThread::post([requests = std::move(next.requests)] { requests->abandon(); });
        }
    }

    void ask(SftpBrowserService &service, Upcoming &next)
    {
        next.requests = std::make_shared<SftpRequestGroup>();
        // Walks yield to what the user is waiting for, such as the listing of the folder on screen.
        Operation<QList<SftpEntry>> listing = [folder = next.folder, requests = next.requests](RemoteSession &session) {
            return session.sftp().listDirectory(folder, SftpPriority::Background, requests);
        };
        next.listing = countedWhileUnanswered(service._run(listing), unanswered, service.m_walkListingsUnanswered);
    }

    // The listing of the folder entered now, which is always the first one queued.
    ListingTask enter(SftpBrowserService &service, const QString &folder)
    {
        Q_ASSERT(!upcoming.empty() && upcoming.front().folder == folder);
        Upcoming next = std::move(upcoming.front());
        upcoming.pop_front();
        if (!next.listing)
            ask(service, next);
        return std::move(*next.listing);
    }

    // The walk enters the sub-folders of the folder just listed before any folder known earlier. Entries past
    // the entry limit are never reached, so their folders are not queued.
    void queueSubfolders(const QString &folder, const QList<SftpEntry> &listing)
    {
        std::vector<Upcoming> subfolders;
        int reachable = walkEntryLimit - entries;
        for (const SftpEntry &entry : listing) {
            if (isDotEntry(entry.name))
                continue;
            if (reachable-- <= 0)
                break;
            if (entry.attributes.isDirectory())
                subfolders.push_back({joinPath(folder, entry.name), std::nullopt, nullptr});
        }
        upcoming.insert(upcoming.begin(), std::make_move_iterator(subfolders.begin()),
                        std::make_move_iterator(subfolders.end()));
    }

    // Asks for the listings of the next folders to enter, nearest first.
    void listAhead(SftpBrowserService &service)
    {
        for (Upcoming &next : upcoming) {
            if (*unanswered >= listingsAhead || *service.m_walkListingsUnanswered >= listingsAheadForAllWalks)
                return;
            if (!next.listing)
                ask(service, next);
        }
    }
};

QCoro::Task<FolderSize> SftpBrowserService::folderSize(QString path)
{
    auto state = std::make_shared<Walk>();
    state->upcoming.push_back({path, std::nullopt, nullptr});
    co_await walk(path, state);
    co_return FolderSize{state->total, state->truncated};
}

// A folder the server refuses adds nothing.
QCoro::Task<void> SftpBrowserService::walk(QString folder, std::shared_ptr<Walk> state)
{
    if (state->truncated)
        co_return;
    QPointer<SftpBrowserService> self(this);
    ListingTask listing = state->enter(*this, folder);
    QList<SftpEntry> entries;
    bool refused = false;
    try {
        entries = co_await listing;
    } catch (const SftpListingTooLong &) {
        // Far more entries than the walk counts: its total can only be a lower bound, and nothing else is entered.
        state->truncated = true;
        refused = true;
    } catch (const SftpStatusError &) {
        refused = true;
    }
    // Checked before anything else: the next folder entered may need the service to ask for its listing.
    if (!self)
        throw serviceGone();
    if (refused)
        co_return;
    state->queueSubfolders(folder, entries);
    state->listAhead(*this);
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
            co_await walk(joinPath(folder, entry.name), state);
        else
            state->total = addSizes(state->total, sizeOf(entry.attributes));
    }
}
