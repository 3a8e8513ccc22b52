#include "silent_relay.h"

#include <QTcpSocket>

#include <algorithm>

struct SilentRelay::Pair
{
    std::unique_ptr<QTcpSocket> client;
    std::unique_ptr<QTcpSocket> target = std::make_unique<QTcpSocket>();
    bool silent = false;
    double allowance = 0; // bytes the throttled link may still carry

    // A socket that closes as it is destroyed would otherwise tell the other, which tells it back while it is
    // half destroyed.
    ~Pair()
    {
        if (client)
            client->disconnect();
        target->disconnect();
    }
};

namespace {

// The throttled link passes bytes on in small steps, and holds little of the server's data itself, so that what
// the server sends waits in its own socket buffers, as it would on a slow link.
constexpr std::chrono::milliseconds kPaceStep{5};
constexpr qint64 kHeldFromServer = 64 * 1024;
// A link left idle does not save up a burst for later.
constexpr double kLargestBurstSeconds = 0.02;

} // namespace

SilentRelay::SilentRelay(quint16 targetPort, QObject *parent)
    : QObject(parent), m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SilentRelay::accept);
    m_pace.setTimerType(Qt::PreciseTimer);
    connect(&m_pace, &QTimer::timeout, this, &SilentRelay::passOnAllowance);
    m_server.listen(QHostAddress::LocalHost, 0);
}

SilentRelay::~SilentRelay() = default;

void SilentRelay::goSilent()
{
    for (const auto &pair : m_pairs)
        pair->silent = true;
}

void SilentRelay::throttle(qint64 bytesPerSecond)
{
    m_bytesPerSecond = bytesPerSecond;
    for (const auto &pair : m_pairs)
        pair->target->setReadBufferSize(kHeldFromServer);
    m_sincePaced.start();
    m_pace.start(kPaceStep);
}

void SilentRelay::passOnAllowance()
{
    const double seconds = double(m_sincePaced.restart()) / 1000.0;
    const double largestBurst = double(m_bytesPerSecond) * kLargestBurstSeconds;
    for (const auto &pair : m_pairs) {
        if (pair->silent || pair->client->state() != QAbstractSocket::ConnectedState)
            continue;
        pair->allowance = std::min(pair->allowance + double(m_bytesPerSecond) * seconds, largestBurst);
        const qint64 step = std::min(qint64(pair->allowance), pair->target->bytesAvailable());
        if (step <= 0)
            continue;
        pair->client->write(pair->target->read(step));
        pair->allowance -= double(step);
    }
}

void SilentRelay::accept()
{
    while (QTcpSocket *accepted = m_server.nextPendingConnection()) {
        ++m_accepted;
        auto pair = std::make_unique<Pair>();
        pair->client.reset(accepted);
        accepted->setParent(nullptr);
        Pair *raw = pair.get();
        // Bytes are taken in either way; a silent pair drops them instead of passing them on.
        const auto forward = [raw](QTcpSocket *from, QTcpSocket *to) {
            if (!raw->silent && to->state() != QAbstractSocket::ConnectedState)
                return; // kept in `from` until the other end stands
            const QByteArray bytes = from->readAll();
            if (!raw->silent)
                to->write(bytes);
        };
        connect(raw->client.get(), &QTcpSocket::readyRead, this,
                [raw, forward] { forward(raw->client.get(), raw->target.get()); });
        connect(raw->target.get(), &QTcpSocket::readyRead, this, [this, raw, forward] {
            if (m_bytesPerSecond == 0)
                forward(raw->target.get(), raw->client.get());
        });
        // An end that closes is passed on, unless the link has gone silent.
        connect(raw->client.get(), &QTcpSocket::disconnected, this, [raw] {
            if (!raw->silent)
                raw->target->disconnectFromHost();
        });
        connect(raw->target.get(), &QTcpSocket::disconnected, this, [raw] {
            if (!raw->silent)
                raw->client->disconnectFromHost();
        });
        // Bytes from the client wait in its socket until the target is connected.
        connect(raw->target.get(), &QTcpSocket::connected, this,
                [raw, forward] { forward(raw->client.get(), raw->target.get()); });
        if (m_bytesPerSecond > 0)
            raw->target->setReadBufferSize(kHeldFromServer);
        raw->target->connectToHost(QHostAddress::LocalHost, m_targetPort);
        m_pairs.push_back(std::move(pair));
    }
}
