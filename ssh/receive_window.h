#pragma once

#include <QtGlobal>

#include <optional>

// How large a channel's receive window should be for the bytes its reader has asked the server for, and when the
// server should hear of it. libssh keeps a window of about 1.2 MB on its own and tops it up only once it falls
// under half of that; it grows it further only inside a read that asks for more bytes than it holds and the
// window allow together. This decides when such a read is due and how much it asks for.
class ReceiveWindow
{
public:
    // libssh 0.10's own window (WINDOWBASE): a reader expecting up to half of it needs nothing from us.
    static constexpr quint32 libsshWindow = 1280000;
    // A bound on what one channel may have on its way to us, whatever the reader asks for.
    static constexpr quint32 largest = 64u << 20;

    // The reader expects this many bytes that have not arrived yet.
    void expect(qint64 bytes);
    // The window a read should ask for now, or nothing when the server's view of the window is large enough.
    std::optional<quint32> growthDue() const;
    // A read asked for `window` bytes of room (growthDue()'s answer).
    void granted(quint32 window);
    // Bytes taken out of libssh, which the server's window shrank by.
    void taken(qint64 bytes);

private:
    quint32 m_wanted = 0;
    quint32 m_granted = 0;
    qint64 m_takenSinceGrant = 0;
};
