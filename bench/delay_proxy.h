#pragma once

#include <QString>

#include <memory>

class QProcess;

// A TCP proxy on 127.0.0.1 (delay_proxy.py, a child process) that delays the bytes of every connection in
// each direction, and may limit their bandwidth, so that clients can be compared over a slow link with latency.
class DelayProxy
{
public:
    DelayProxy();
    ~DelayProxy();

    // Starts forwarding to 127.0.0.1:targetPort; false with lastError() when it did not come up. A rate makes each
    // direction a link of that many kilobits per second; 0 leaves loopback's.
    bool start(quint16 targetPort, int delayMilliseconds, qint64 rateKilobits = 0);
    quint16 port() const { return m_port; }
    // The connections it has accepted so far.
    int connections();
    QString lastError() const { return m_lastError; }

private:
    void stop();

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    int m_connections = 0;
    QString m_lastError;
};
