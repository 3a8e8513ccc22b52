#pragma once

#include <QObject>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;

// A TCP relay on 127.0.0.1 to a port on 127.0.0.1, driven by the event loop of the thread it lives on. goSilent()
// makes it stop forwarding without closing anything, as a link looks when a NAT router forgets its mapping or the
// network goes away under a sleeping computer: both ends keep their sockets, and whatever they send is lost.
// Connections accepted after that are forwarded again.
class SilentRelay : public QObject
{
    Q_OBJECT
public:
    explicit SilentRelay(quint16 targetPort, QObject *parent = nullptr);
    ~SilentRelay() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    void goSilent();
    int connections() const { return m_accepted; }

private:
    struct Pair;
    void accept();

    QTcpServer m_server;
    quint16 m_targetPort;
    std::vector<std::unique_ptr<Pair>> m_pairs;
    int m_accepted = 0;
};
