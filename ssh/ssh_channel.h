#pragma once

#include "channel/byte_channel.h"
#include "ssh/receive_window.h"

#include <libssh/libssh.h>

#include <optional>

class SshConnection;

// The byte pipe of one libssh session channel. Its connection drives it after every socket event: transfer()
// moves bytes, announce() tells the reader. Lives on the connection's thread; the connection owns it.
class SshChannel : public ByteChannel
{
    Q_OBJECT
public:
    SshChannel(ssh_channel channel, SshConnection *connection);
    ~SshChannel() override;

    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    void close() override;
    bool isOpen() const override;
    void expectIncoming(qint64 bytes) override;

private:
    friend class SshConnection;
    enum class State { Opening, Open, Ended };

    ssh_channel handle() const { return m_channel; }
    void markOpen() { m_state = State::Open; }
    // Sends what the remote window takes and takes everything libssh has received; notes the channel's end.
    // Returns the number of bytes taken.
    qint64 transfer();
    // Emits readyRead for bytes not yet announced, then closed once the channel has ended.
    void announce();
    // The connection is ending: frees the libssh channel and emits closed if the channel was open.
    void endWith(const QString &reason);

    void sendPending();
    qint64 takeReceived();
    int readInto(qsizetype start, int available);
    int readGrowingWindow(int available, quint32 window);
    void finish(const QString &reason);
    void releaseHandle();

    ssh_channel m_channel;
    SshConnection *m_connection;
    State m_state = State::Opening;
    QByteArray m_outbox;
    qsizetype m_outboxSent = 0;
    QByteArray m_inbox;
    bool m_inboxAnnounced = true;
    ReceiveWindow m_window;
    std::optional<QString> m_endReason; // set when the channel ended but closed() is still to be emitted
};
