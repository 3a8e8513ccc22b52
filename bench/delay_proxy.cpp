/*
 * Runs the delaying proxy as a Python child process and talks to it through its standard streams.
 * start() launches it and blocks until its first output line gives the port; connections() then
 * counts the "connection" lines that follow. stop(), which the destructor runs, closes the child's
 * input and waits for it to exit, killing it after 5 seconds.
 */
#include "delay_proxy.h"

#include <QProcess>

DelayProxy::DelayProxy() = default;

DelayProxy::~DelayProxy()
{
    stop();
}

bool DelayProxy::start(quint16 targetPort, int delayMilliseconds, qint64 rateKilobits)
{
    m_process = std::make_unique<QProcess>();
    // The child's stderr goes to our own, which leaves stdout to the port and connection lines
    // parsed below.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(ORVIK_BENCH_DIR "/delay_proxy.py"), QStringLiteral("--target-port"),
                      QString::number(targetPort), QStringLiteral("--delay-ms"), QString::number(delayMilliseconds),
                      QStringLiteral("--rate-kbit"), QString::number(rateKilobits)});
    if (!m_process->waitForStarted(10000)) {
        m_lastError = m_process->errorString();
        return false;
    }
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(10000)) {
            m_lastError = QStringLiteral("the proxy did not report its port");
            return false;
        }
    }
    bool ok = false;
    m_port = quint16(m_process->readLine().trimmed().toUInt(&ok));
    if (!ok || m_port == 0) {
        m_lastError = QStringLiteral("the proxy reported no port");
        return false;
    }
    return true;
}

// Closing its stdin is the proxy's signal to end.
void DelayProxy::stop()
{
    if (!m_process)
        return;
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

// The proxy prints a line for each connection it accepts.
int DelayProxy::connections()
{
    if (!m_process)
        return m_connections;
    // Waits up to 200 ms for new output, since canReadLine() looks only at what QProcess has
    // already buffered.
    m_process->waitForReadyRead(200);
    while (m_process->canReadLine()) {
        if (m_process->readLine().trimmed() == "connection")
            ++m_connections;
    }
    return m_connections;
}
