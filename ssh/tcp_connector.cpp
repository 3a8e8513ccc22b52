#include "ssh/tcp_connector.h"

#include "ssh/ssh_error.h"
#include "async/wake_list.h"

#include <QCoroFuture>
#include <QHostInfo>
#include <QPromise>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

QCoro::Task<QList<QHostAddress>> resolve(QString host)
{
    if (QHostAddress literal; literal.setAddress(hostWithoutBrackets(host)))
        co_return QList<QHostAddress>{literal};
    QPromise<QHostInfo> promise;
    QFuture<QHostInfo> found = promise.future();
    promise.start();
    QObject receiver;
    QHostInfo::lookupHost(host, &receiver, [&promise](const QHostInfo &info) {
        promise.addResult(info);
        promise.finish();
    });
    const QHostInfo info = co_await found;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        throw SshError(SshError::Kind::Socket, info.errorString());
    co_return info.addresses();
}

// The resolver's order within each family, the families taking turns from the one it put first: a broken
// family then costs one stagger at most, not one per address of it.
QList<QHostAddress> interleaveFamilies(const QList<QHostAddress> &addresses)
{
    if (addresses.isEmpty())
        return addresses;
    const auto firstFamily = addresses.first().protocol();
    QList<QHostAddress> first;
    QList<QHostAddress> other;
    for (const QHostAddress &address : addresses)
        (address.protocol() == firstFamily ? first : other).append(address);
    QList<QHostAddress> ordered;
    for (qsizetype i = 0; i < std::max(first.size(), other.size()); ++i) {
        if (i < first.size())
            ordered.append(first[i]);
        if (i < other.size())
            ordered.append(other[i]);
    }
    return ordered;
}

// One connect under way. Its socket is closed with it unless taken. Linux and Windows report a failed connect as
// writable (Windows through FD_CONNECT), and outcome() tells the two ends apart; the exception notifier is a
// backstop for a system whose select() puts a failed connect among the exceptions instead. Wine's socket events
// never report a refused connect at all, so the socket's error is also looked at a few times a second: a failure
// found that way ends the attempt too (and is kept, since reading the error clears it).
class Attempt
{
public:
    Attempt(NativeSocket::Descriptor descriptor, WakeList &wake)
        : m_descriptor(descriptor),
          m_writable(descriptor, QSocketNotifier::Write),
          m_failed(descriptor, QSocketNotifier::Exception)
    {
        const auto ended = [this, &wake] {
            m_ended = true;
            stopWatching();
            wake.wakeAll();
        };
        QObject::connect(&m_writable, &QSocketNotifier::activated, ended);
        QObject::connect(&m_failed, &QSocketNotifier::activated, ended);
        QObject::connect(&m_errorCheck, &QTimer::timeout, [this, ended] {
            if (const int error = NativeSocket::connectResult(m_descriptor); error != 0) {
                m_error = error;
                ended();
            }
        });
        m_errorCheck.start(errorCheckInterval);
    }
    ~Attempt()
    {
        stopWatching();
        NativeSocket::close(m_descriptor);
    }
    Attempt(const Attempt &) = delete;
    Attempt &operator=(const Attempt &) = delete;

    bool ended() const { return m_ended; }
    // 0 once connected, else the operating system's error code.
    int outcome() const { return m_error ? *m_error : NativeSocket::connectResult(m_descriptor); }
    NativeSocket::Descriptor take()
    {
        stopWatching();
        return std::exchange(m_descriptor, NativeSocket::invalidDescriptor);
    }

private:
    static constexpr std::chrono::milliseconds errorCheckInterval{250};

    void stopWatching()
    {
        m_writable.setEnabled(false);
        m_failed.setEnabled(false);
        m_errorCheck.stop();
    }

    NativeSocket::Descriptor m_descriptor;
    QSocketNotifier m_writable;
    QSocketNotifier m_failed;
    QTimer m_errorCheck;
    std::optional<int> m_error;
    bool m_ended = false;
};

// The addresses still to try and the connects under way.
class Race
{
public:
    Race(QList<QHostAddress> addresses, quint16 port) : m_addresses(std::move(addresses)), m_port(port) {}

    // Starts connecting to the next address; a socket that connected at once is returned.
    NativeSocket::Descriptor startNext(WakeList &wake)
    {
        while (m_next < m_addresses.size()) {
            const NativeSocket::ConnectStart start = NativeSocket::startConnect(m_addresses[m_next++], m_port);
            if (start.pending) {
                m_running.push_back(std::make_unique<Attempt>(start.descriptor, wake));
                return NativeSocket::invalidDescriptor;
            }
            if (start.descriptor != NativeSocket::invalidDescriptor)
                return start.descriptor;
            m_lastError = start.error;
        }
        return NativeSocket::invalidDescriptor;
    }

    // The socket of an attempt that has connected; attempts that failed are dropped.
    NativeSocket::Descriptor takeConnected()
    {
        for (auto attempt = m_running.begin(); attempt != m_running.end();) {
            if (!(*attempt)->ended()) {
                ++attempt;
                continue;
            }
            if (const int error = (*attempt)->outcome(); error != 0) {
                m_lastError = error;
                attempt = m_running.erase(attempt);
                continue;
            }
            return (*attempt)->take();
        }
        return NativeSocket::invalidDescriptor;
    }

    bool anyRunning() const { return !m_running.empty(); }
    bool addressesLeft() const { return m_next < m_addresses.size(); }
    SshError failure() const { return SshError(SshError::Kind::Socket, NativeSocket::errorText(m_lastError)); }

private:
    QList<QHostAddress> m_addresses;
    quint16 m_port;
    qsizetype m_next = 0;
    std::vector<std::unique_ptr<Attempt>> m_running;
    int m_lastError = 0;
};

} // namespace

QString hostWithoutBrackets(const QString &host)
{
    if (host.size() > 2 && host.startsWith(u'[') && host.endsWith(u']')) {
        const QString inner = host.mid(1, host.size() - 2);
        if (QHostAddress literal; literal.setAddress(inner) && literal.protocol() == QAbstractSocket::IPv6Protocol)
            return inner;
    }
    return host;
}

QCoro::Task<NativeSocket::Descriptor> connectTcp(QString host, quint16 port)
{
    const QList<QHostAddress> addresses = co_await resolve(host);
    const NativeSocket::Descriptor connected = co_await connectToAny(addresses, port);
    co_return connected;
}

QCoro::Task<NativeSocket::Descriptor> connectToAny(QList<QHostAddress> addresses, quint16 port,
                                                   std::chrono::milliseconds stagger)
{
    WakeList wake;
    QTimer nextAddress;
    nextAddress.setSingleShot(true);
    bool staggerRanOut = false;
    QObject::connect(&nextAddress, &QTimer::timeout, [&staggerRanOut, &wake] {
        staggerRanOut = true;
        wake.wakeAll();
    });
    Race race(interleaveFamilies(addresses), port);
    bool startOne = true;
    for (;;) {
        if (startOne) {
            startOne = false;
            if (const NativeSocket::Descriptor at = race.startNext(wake); at != NativeSocket::invalidDescriptor)
                co_return at;
            if (race.addressesLeft())
                nextAddress.start(stagger);
        }
        if (!race.anyRunning() && !race.addressesLeft())
            throw race.failure();
        co_await wake.next();
        if (const NativeSocket::Descriptor connected = race.takeConnected(); connected != NativeSocket::invalidDescriptor)
            co_return connected;
        // The next address goes when the stagger ran out, or at once when nothing is under way any more.
        startOne = std::exchange(staggerRanOut, false) || !race.anyRunning();
    }
}
