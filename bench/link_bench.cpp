// Links as they are out there. A connection whose link died silently while idle (a NAT router forgot its mapping,
// the computer slept): the first listing after the window comes back, which probes the link first as the browser
// does, against OpenSSH's sftp connecting and listing afresh, that is one reconnect. And connecting when the first
// of a name's addresses never answers, against connecting to the good address alone.
#include "benchmarks.h"

#include "bench_measure.h"
#include "silent_relay.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "ssh/native_socket.h"
#include "ssh/tcp_connector.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Size of the folder to create, and also the row count a listing must return to be accepted.
constexpr int folderEntries = 50;

// The first listing is untimed and only sets up the connection that is then cut off. A result of
// -1 marks a listing with the wrong number of rows, which the caller drops as a failed round.
QCoro::Task<double> timeListingAfterSilentDrop(SftpBrowserService *service, SilentRelay *relay, QString folder)
{
    co_await service->list(folder); // connects
    // Has to come after the first listing has finished, or there would be no open connection to
    // lose.
    relay->goSilent();
    QElapsedTimer clock;
    clock.start();
    // Runs with the clock already going, so the time needed to notice the dead link is part of the
    // result.
    service->probeConnection(); // what the browser does when its window comes back
    const QList<BrowserEntry> rows = co_await service->list(folder);
    const double seconds = clock.nsecsElapsed() / 1e9;
    co_await service->close();
    co_return rows.size() == folderEntries ? seconds : -1;
}

bench::ReportRow listingAfterSilentDrop(BenchContext &context, const QString &folder)
{
    QList<double> ours, peer;
    for (int round = 0; round < context.rounds; ++round) {
        // A relay that went silent is not used again: each round builds a new one, and declares it
        // before the service so that it is destroyed after it.
        SilentRelay relay(context.login.port);
        SftpBrowserService service(context.configOn(relay.port()), context.store);
        const double seconds = testing::await(timeListingAfterSilentDrop(&service, &relay, folder));
        const auto sftp = bench::timeSftpBatch(context.login, QStringLiteral("ls -l \"%1\"").arg(folder));
        // A failure on either side drops both times, so the two medians cover the same rounds.
        if (seconds < 0 || !sftp) {
            std::printf("silent drop round %d failed\n", round + 1);
            continue;
        }
        ours.append(seconds);
        peer.append(*sftp);
        std::printf("silent drop round %d: ours %.3f s; sftp connecting and listing afresh %.3f s\n", round + 1,
                    seconds, *sftp);
    }
    const double own = bench::median(ours);
    const double theirs = bench::median(peer);
    // The ratio is our time over sftp's, so lower is better, but the verdict looks at our median
    // alone: 0.6 s against 0.3 s shows 2.0 and still passes the 2 s goal. With no successful round
    // the row fails.
    return {QStringLiteral("first listing of %1 entries after a silent drop (s)").arg(folderEntries),
            QString::number(own, 'f', 3), QString::number(theirs, 'f', 3) + QStringLiteral(" (sftp afresh)"),
            theirs > 0 ? own / theirs : 0, QStringLiteral("<= 2 s"), !ours.isEmpty() && own <= 2.0};
}

#ifdef Q_OS_UNIX
// [::1]:port with a full listen queue: connects there are never answered.
struct SilentAddress
{
    int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    QTcpSocket filler;

    bool listen(quint16 port)
    {
        // Keeps the socket to IPv6, apart from the IPv4 listener that already holds the same port
        // number.
        const int on = 1;
        ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        // On Linux a backlog of 0 still admits one connection, which filler takes up. Nothing
        // calls accept(), so the queue stays full.
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(listener, 0) != 0)
            return false;
        filler.connectToHost(QHostAddress::LocalHostIPv6, port);
        return filler.waitForConnected(10000);
    }
    ~SilentAddress() { ::close(listener); }
};
#endif

double timeConnect(const QList<QHostAddress> &addresses, quint16 port)
{
    QElapsedTimer clock;
    clock.start();
    const NativeSocket::Descriptor connected = testing::await(connectToAny(addresses, port));
    const double seconds = clock.nsecsElapsed() / 1e9;
    NativeSocket::close(connected);
    return seconds;
}

QList<bench::ReportRow> connectPastSilentAddress(BenchContext &context)
{
#ifdef Q_OS_UNIX
    QTcpServer reachable;
    SilentAddress silent;
    // The IPv4 server picks a free port first and the silent address then takes the same number,
    // since connectToAny() gets one port for both addresses.
    if (!reachable.listen(QHostAddress::LocalHost) || !silent.listen(reachable.serverPort())) {
        std::printf("no silent address next to the reachable one\n");
        return {};
    }
    QList<double> past, direct;
    for (int round = 0; round < context.rounds; ++round) {
        past.append(timeConnect({QHostAddress::LocalHostIPv6, QHostAddress::LocalHost}, reachable.serverPort()));
        direct.append(timeConnect({QHostAddress::LocalHost}, reachable.serverPort()));
        std::printf("connect round %d: first address silent %.3f s, direct %.4f s\n", round + 1, past.last(),
                    direct.last());
    }
    // The cost is a difference in seconds, not a ratio: medians of 0.250 and 0.0004 give 0.2496,
    // within the 0.5 s goal.
    const double extra = bench::median(past) - bench::median(direct);
    return {{QStringLiteral("TCP connect, first address silent (s)"), QString::number(bench::median(past), 'f', 3),
             QString::number(bench::median(direct), 'f', 4) + QStringLiteral(" (direct)"), extra,
             QStringLiteral("<= +0.5 s"), extra <= 0.5}};
#else
    Q_UNUSED(context);
    return {};
#endif
}

} // namespace

QList<bench::ReportRow> benchmarkLinks(BenchContext &context)
{
    std::printf("== links: a silent drop while idle, a silent first address\n");
    const QString folder = context.files.makeWideFolder(QStringLiteral("fifty"), folderEntries);
    QList<bench::ReportRow> rows;
    rows.append(listingAfterSilentDrop(context, folder));
    rows += connectPastSilentAddress(context);
    return rows;
}
