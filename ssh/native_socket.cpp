#include "ssh/native_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>

namespace NativeSocket {
namespace {

#ifdef _WIN32
using Handle = SOCKET;
#else
using Handle = int;
#endif

Handle handleOf(Descriptor descriptor) { return static_cast<Handle>(descriptor); }

struct SocketAddress
{
    sockaddr_storage storage{};
    socklen_t length = 0;
};

SocketAddress toSocketAddress(const QHostAddress &address, quint16 port)
{
    SocketAddress result;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&result.storage);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&ipv6->sin6_addr, bytes.c, sizeof(bytes.c));
        ipv6->sin6_scope_id = address.scopeId().toUInt();
        result.length = sizeof(sockaddr_in6);
    } else {
        auto *ipv4 = reinterpret_cast<sockaddr_in *>(&result.storage);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
        ipv4->sin_addr.s_addr = htonl(address.toIPv4Address());
        result.length = sizeof(sockaddr_in);
    }
    return result;
}

#ifdef _WIN32
bool connectIsUnderWay(int error) { return error == WSAEWOULDBLOCK; }
bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool interrupted(int) { return false; }
constexpr int shutdownSending = SD_SEND;

void ensureWinsockStarted()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    Q_UNUSED(started);
}
#else
bool connectIsUnderWay(int error) { return error == EINPROGRESS; }
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
bool interrupted(int error) { return error == EINTR; }
constexpr int shutdownSending = SHUT_WR;
void ensureWinsockStarted() {}
#endif

// Requests and replies are small and answered at once; Nagle's delay would stall them.
void disableNagle(Descriptor descriptor)
{
    const int on = 1;
    ::setsockopt(handleOf(descriptor), IPPROTO_TCP, TCP_NODELAY,
                 reinterpret_cast<const char *>(&on), sizeof(on));
}

// A backstop below the SSH keep-alive: the system itself probes a connection that has carried nothing for half a
// minute, and gives it up after three unanswered probes ten seconds apart.
void enableKeepAlive(Descriptor descriptor)
{
    const int on = 1;
    ::setsockopt(handleOf(descriptor), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on), sizeof(on));
#ifdef _WIN32
    // Windows has no per-socket probe count (it sends ten) but takes the idle time and the interval in one call;
    // without it the first probe would wait two hours.
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = 30 * 1000;
    values.keepaliveinterval = 10 * 1000;
    DWORD returned = 0;
    ::WSAIoctl(handleOf(descriptor), SIO_KEEPALIVE_VALS, &values, sizeof(values), nullptr, 0, &returned, nullptr,
               nullptr);
#elif defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
    const int idleSeconds = 30;
    const int intervalSeconds = 10;
    const int probes = 3;
    ::setsockopt(handleOf(descriptor), IPPROTO_TCP, TCP_KEEPIDLE, reinterpret_cast<const char *>(&idleSeconds),
                 sizeof(idleSeconds));
    ::setsockopt(handleOf(descriptor), IPPROTO_TCP, TCP_KEEPINTVL,
                 reinterpret_cast<const char *>(&intervalSeconds), sizeof(intervalSeconds));
    ::setsockopt(handleOf(descriptor), IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char *>(&probes),
                 sizeof(probes));
#endif
}

#ifdef _WIN32
bool sameAddress(const sockaddr_in &one, const sockaddr_in &other)
{
    return one.sin_port == other.sin_port && one.sin_addr.s_addr == other.sin_addr.s_addr;
}

// Windows has no socketpair(): a connection over the loopback interface stands in for it. Whatever the listener
// accepts must be our own connecting end, or another process that raced to the port would hold the pair's end.
bool makeLoopbackPair(Descriptor &one, Descriptor &other)
{
    ensureWinsockStarted();
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    SOCKET connecting = INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;
    sockaddr_in connectingAddress{};
    sockaddr_in acceptedPeer{};
    int connectingLength = sizeof(connectingAddress);
    int peerLength = sizeof(acceptedPeer);
    const bool made = ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::listen(listener, 1) == 0
        && ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0
        && (connecting = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) != INVALID_SOCKET
        && ::connect(connecting, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(connecting, reinterpret_cast<sockaddr *>(&connectingAddress), &connectingLength) == 0
        && (accepted = ::accept(listener, reinterpret_cast<sockaddr *>(&acceptedPeer), &peerLength)) != INVALID_SOCKET
        && sameAddress(connectingAddress, acceptedPeer);
    ::closesocket(listener);
    if (!made) {
        if (connecting != INVALID_SOCKET)
            ::closesocket(connecting);
        if (accepted != INVALID_SOCKET)
            ::closesocket(accepted);
        return false;
    }
    one = static_cast<Descriptor>(connecting);
    other = static_cast<Descriptor>(accepted);
    return true;
}
#endif

} // namespace

int lastError()
{
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno;
#endif
}

ConnectStart startConnect(const QHostAddress &address, quint16 port)
{
    ensureWinsockStarted();
    const SocketAddress target = toSocketAddress(address, port);
    const Handle handle = ::socket(target.storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
#ifdef _WIN32
    if (handle == INVALID_SOCKET)
        return {invalidDescriptor, lastError(), false};
#else
    if (handle < 0)
        return {invalidDescriptor, lastError(), false};
    ::fcntl(handle, F_SETFD, FD_CLOEXEC);
#endif
    const auto descriptor = static_cast<Descriptor>(handle);
    setNonBlocking(descriptor);
    disableNagle(descriptor);
    enableKeepAlive(descriptor);
    if (::connect(handle, reinterpret_cast<const sockaddr *>(&target.storage), target.length) == 0)
        return {descriptor, 0, false};
    const int error = lastError();
    if (connectIsUnderWay(error))
        return {descriptor, 0, true};
    close(descriptor);
    return {invalidDescriptor, error, false};
}

int connectResult(Descriptor descriptor)
{
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(handleOf(descriptor), SOL_SOCKET, SO_ERROR,
                     reinterpret_cast<char *>(&error), &length) != 0)
        return lastError();
    return error;
}

void setNonBlocking(Descriptor descriptor)
{
#ifdef _WIN32
    u_long on = 1;
    ::ioctlsocket(handleOf(descriptor), FIONBIO, &on);
#else
    const int flags = ::fcntl(handleOf(descriptor), F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(handleOf(descriptor), F_SETFL, flags | O_NONBLOCK);
#endif
}

qint64 bytesAvailable(Descriptor descriptor)
{
#ifdef _WIN32
    u_long available = 0;
    if (::ioctlsocket(handleOf(descriptor), FIONREAD, &available) != 0)
        return 0;
#else
    int available = 0;
    if (::ioctl(handleOf(descriptor), FIONREAD, &available) != 0)
        return 0;
#endif
    return available;
}

void close(Descriptor descriptor)
{
    if (descriptor == invalidDescriptor)
        return;
#ifdef _WIN32
    ::closesocket(handleOf(descriptor));
#else
    ::close(handleOf(descriptor));
#endif
}

bool shutdownWrite(Descriptor descriptor)
{
    return ::shutdown(handleOf(descriptor), shutdownSending) == 0;
}

bool discardInput(Descriptor descriptor)
{
    char scratch[16384];
    for (;;) {
        const auto received = ::recv(handleOf(descriptor), scratch, sizeof(scratch), 0);
        if (received > 0)
            continue;
        return received < 0 && wouldBlock(lastError());
    }
}

bool makeLocalPair(Descriptor &one, Descriptor &other)
{
#ifdef _WIN32
    return makeLoopbackPair(one, other);
#else
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    one = ends[0];
    other = ends[1];
    return true;
#endif
}

bool sendAllNow(Descriptor descriptor, const QByteArray &bytes)
{
#ifdef MSG_NOSIGNAL
    constexpr int flags = MSG_NOSIGNAL | MSG_DONTWAIT; // a peer that closed its end is a failure, not a signal
#elif defined(_WIN32)
    constexpr int flags = 0;
#else
    constexpr int flags = MSG_DONTWAIT;
#endif
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const auto written = ::send(handleOf(descriptor), bytes.constData() + sent, int(bytes.size() - sent), flags);
        if (written > 0)
            sent += written;
        else if (written < 0 && interrupted(lastError()))
            continue;
        else
            return false;
    }
    return true;
}

QByteArray receiveAvailable(Descriptor descriptor)
{
    QByteArray received;
    char chunk[4096];
    for (;;) {
        const auto got = ::recv(handleOf(descriptor), chunk, sizeof(chunk), 0);
        if (got <= 0)
            return received;
        received.append(chunk, got);
    }
}

QByteArray identity(Descriptor descriptor)
{
    if (descriptor == invalidDescriptor)
        return {};
#ifdef _WIN32
    sockaddr_storage local{};
    int length = sizeof(local);
    if (::getsockname(handleOf(descriptor), reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(&local), length);
#else
    struct stat status{};
    if (::fstat(handleOf(descriptor), &status) != 0 || !S_ISSOCK(status.st_mode))
        return {};
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
#endif
}

QString errorText(int error)
{
    // Windows' texts are sentences with a full stop, which reads wrong inside the parentheses the texts go in.
    QString text = qt_error_string(error).trimmed();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace NativeSocket
