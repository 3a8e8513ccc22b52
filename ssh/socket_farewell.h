#pragma once

#include "ssh/native_socket.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

// The last moments of a connection's socket after its disconnect message went out. Closing a socket that still
// holds unread bytes resets the connection, so what the server still sends is read and dropped until it closes
// its end, for at most lingerLimit; then the socket is closed. Lives on the thread that started it.
class SocketFarewell : public QObject
{
public:
    static constexpr std::chrono::milliseconds lingerLimit{1500};

    // Takes over a socket whose sending side is already shut down.
    static void start(NativeSocket::Descriptor socket);
    // Farewells of the calling thread still waiting for their server.
    static int pendingOnThisThread();
    // Closes the calling thread's waiting sockets at once: the thread is ending.
    static void cutShortOnThisThread();

    ~SocketFarewell() override;

private:
    explicit SocketFarewell(NativeSocket::Descriptor socket);
    void onReadable();
    void finish();

    NativeSocket::Descriptor m_socket;
    QSocketNotifier m_readable;
    QTimer m_limit;
};
