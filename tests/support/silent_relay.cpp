#include "silent_relay.h"

#include <QTcpSocket>

struct SilentRelay::Pair
{
    std::unique_ptr<QTcpSocket> client;
    std::unique_ptr<QTcpSocket> target = std::make_unique<QTcpSocket>();
    bool silent = false;
};

SilentRelay::SilentRelay(quint16 targetPort, QObject *parent)
    : QObject(parent), m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SilentRelay::accept);
    m_server.listen(QHostAddress::LocalHost, 0);
}

SilentRelay::~SilentRelay() = default;

void SilentRelay::goSilent()
{
    for (const auto &pair : m_pairs)
        pair->silent = true;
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
        connect(raw->target.get(), &QTcpSocket::readyRead, this,
                [raw, forward] { forward(raw->target.get(), raw->client.get()); });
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
        raw->target->connectToHost(QHostAddress::LocalHost, m_targetPort);
        m_pairs.push_back(std::move(pair));
    }
}
