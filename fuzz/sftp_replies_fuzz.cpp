// Feeds a stream of server replies to the SFTP client while it runs the operations the app uses: the version
// exchange, realpath, stat, a folder listing and a ranged read. Whatever the replies, every operation must end
// once the session is shut down, and a listing must stay within the client's limits.

#include "memory_channel.h"

#include "sftp/sftp_client.h"
#include "sftp/sftp_range_reader.h"

#include <QCoreApplication>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The operations of one run; each sets its flag when it ends, however it ends.
struct Run
{
    bool initialized = false;
    int running = 0;
    qsizetype listed = 0;
};

template<typename Step>
QCoro::Task<void> tracked(std::shared_ptr<Run> run, Step step)
{
    ++run->running;
    try {
        co_await step();
    } catch (const std::exception &) {
        // every failure of the client is an exception of its own types; the kind does not matter here
    }
    --run->running;
}

QCoro::Task<void> initialize(SftpClient *client, std::shared_ptr<Run> run)
{
    co_await client->initialize();
    run->initialized = true;
}

QCoro::Task<void> resolve(SftpClient *client)
{
    co_await client->realpath(QStringLiteral("."));
}

QCoro::Task<void> statFile(SftpClient *client)
{
    co_await client->stat(QStringLiteral("/s"));
}

QCoro::Task<void> list(SftpClient *client, std::shared_ptr<Run> run)
{
    const QList<SftpEntry> entries = co_await client->listDirectory(QStringLiteral("/d"));
    run->listed = entries.size();
}

QCoro::Task<void> readSome(SftpClient *client)
{
    const SftpHandle handle = co_await client->openForReading(QStringLiteral("/f"));
    auto reader = client->readRange(handle, 0, 1 << 20);
    while (co_await reader->next()) {
    }
    co_await client->close(handle);
}

// Lets the replies taken so far resume their operations. One round resumes them all, and what they send next
// waits for more input; a second round covers a resumption that posts another.
void settle(int rounds = 2)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::sendPostedEvents();
}

void startOperations(SftpClient *client, const std::shared_ptr<Run> &run)
{
    tracked(run, [client] { return resolve(client); });
    tracked(run, [client] { return statFile(client); });
    tracked(run, [client, run] { return list(client, run); });
    tracked(run, [client] { return readSome(client); });
}

// The next piece of the input to feed: one whole frame by its length field, or a fixed number of bytes.
qsizetype nextPiece(const uint8_t *data, qsizetype left, int pieceSize)
{
    if (pieceSize > 0 || left < 4)
        return std::min<qsizetype>(left, pieceSize > 0 ? pieceSize : left);
    const quint64 frame = 4 + quint64(qFromBigEndian<quint32>(data));
    return qsizetype(std::min<quint64>(frame, quint64(left)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses how the replies are cut into reads: whole frames, or runs of that many bytes.
    const int pieceSize = data[0] < 128 ? 0 : data[0] - 127;
    ++data;
    qsizetype left = qsizetype(size) - 1;

    MemoryChannel channel;
    auto client = std::make_unique<SftpClient>(&channel);
    auto run = std::make_shared<Run>();
    SftpClient *raw = client.get();
    tracked(run, [raw, run] { return initialize(raw, run); });
    bool started = false;
    while (left > 0) {
        const qsizetype piece = nextPiece(data, left, pieceSize);
        channel.feed(QByteArray(reinterpret_cast<const char *>(data), piece));
        data += piece;
        left -= piece;
        settle();
        if (run->initialized && !started) {
            started = true;
            startOperations(raw, run);
            settle();
        }
    }
    client->shutdown(QStringLiteral("end of the input"));
    settle(32);
    if (run->running != 0 || run->listed > SftpClient::maxListingEntries)
        std::abort();
    client.reset();
    settle();
    return 0;
}
