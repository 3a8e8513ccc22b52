#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <vector>

class QTcpSocket;

// A TCP relay on 127.0.0.1 to a port on 127.0.0.1, driven by the event loop of the thread it lives on. goSilent()
// makes it stop forwarding without closing anything, as a link looks when a NAT router forgets its mapping or the
// network goes away under a sleeping computer: both ends keep their sockets, and whatever they send is lost.
// Connections accepted after that are forwarded again. throttle() makes it a slow link: the server's bytes reach the
// client at a fixed rate, and the server is held back by TCP's own flow control as a real link would hold it.
class SilentRelay : public QObject
{
    Q_OBJECT
public:
    explicit SilentRelay(quint16 targetPort, QObject *parent = nullptr);
    ~SilentRelay() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    void goSilent();
    // From now on, at most this many bytes per second from the server to the client, on every connection.
    void throttle(qint64 bytesPerSecond);
    int connections() const { return m_accepted; }

private:
    struct Pair;
    void accept();
    void passOnAllowance();

    QTcpServer m_server;
    quint16 m_targetPort;
    std::vector<std::unique_ptr<Pair>> m_pairs;
    int m_accepted = 0;
    qint64 m_bytesPerSecond = 0; // 0: as fast as loopback
    QTimer m_pace;
    QElapsedTimer m_sincePaced;
};
