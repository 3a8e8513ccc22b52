#include "ssh/tcp_connector.h"

#include "ssh/ssh_error.h"
#include "async/wake_list.h"

#include <QCoroFuture>
#include <QHostInfo>
#include <QPromise>
#include <QSocketNotifier>

namespace {

QCoro::Task<QList<QHostAddress>> resolve(QString host)
{
    if (QHostAddress literal; literal.setAddress(host))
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

// Completes when a connect under way has succeeded or failed; Windows reports a failed connect as an exception.
QCoro::Task<void> waitUntilConnectEnds(NativeSocket::Descriptor descriptor)
{
    QSocketNotifier writable(descriptor, QSocketNotifier::Write);
    QSocketNotifier failed(descriptor, QSocketNotifier::Exception);
    WakeList ended;
    QObject::connect(&writable, &QSocketNotifier::activated, [&ended] { ended.wakeAll(); });
    QObject::connect(&failed, &QSocketNotifier::activated, [&ended] { ended.wakeAll(); });
    co_await ended.next();
}

// The connected socket, or the error code of the failure.
QCoro::Task<std::pair<NativeSocket::Descriptor, int>> connectTo(QHostAddress address, quint16 port)
{
    const NativeSocket::ConnectStart start = NativeSocket::startConnect(address, port);
    if (!start.pending)
        co_return std::pair{start.descriptor, start.error};
    co_await waitUntilConnectEnds(start.descriptor);
    if (const int error = NativeSocket::connectResult(start.descriptor); error != 0) {
        NativeSocket::close(start.descriptor);
        co_return std::pair{NativeSocket::invalidDescriptor, error};
    }
    co_return std::pair{start.descriptor, 0};
}

} // namespace

QCoro::Task<NativeSocket::Descriptor> connectTcp(QString host, quint16 port)
{
    int lastError = 0;
    const QList<QHostAddress> addresses = co_await resolve(host);
    for (const QHostAddress &address : addresses) {
        const auto [descriptor, error] = co_await connectTo(address, port);
        if (descriptor != NativeSocket::invalidDescriptor)
            co_return descriptor;
        lastError = error;
    }
    throw SshError(SshError::Kind::Socket, NativeSocket::errorText(lastError));
}
