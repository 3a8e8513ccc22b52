#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QtGlobal>

// The few operating-system socket calls the transport needs; the only file with platform branches.
namespace NativeSocket {

using Descriptor = qintptr;
inline constexpr Descriptor invalidDescriptor = -1;

struct ConnectStart
{
    Descriptor descriptor = invalidDescriptor; // set unless the attempt failed at once
    int error = 0;                             // the operating system's error code when it failed at once
    bool pending = false;                      // the outcome comes later: wait until the socket is writable
};

// Opens a non-blocking TCP socket and starts connecting it to address:port.
ConnectStart startConnect(const QHostAddress &address, quint16 port);
// The outcome of a pending connect once the socket is writable: 0, or the error code.
int connectResult(Descriptor descriptor);
void setNonBlocking(Descriptor descriptor);
// Bytes the kernel holds for reading; 0 when none or unknown.
qint64 bytesAvailable(Descriptor descriptor);
void close(Descriptor descriptor);
// Tells the peer that nothing more will be sent (TCP FIN), keeping the receiving side open.
bool shutdownWrite(Descriptor descriptor);
// Reads and drops whatever has arrived; false once the peer has closed its side or the socket failed.
bool discardInput(Descriptor descriptor);
// A connected pair of local stream sockets, both blocking (on Windows, which has no socket pairs, a connection over
// the loopback interface); false when none could be made.
bool makeLocalPair(Descriptor &one, Descriptor &other);
// Sends all of bytes at once, never waiting; false when they do not all fit into the socket's buffer.
bool sendAllNow(Descriptor descriptor, const QByteArray &bytes);
// What has arrived on a non-blocking socket, without waiting.
QByteArray receiveAvailable(Descriptor descriptor);
// What tells the open socket behind a descriptor apart from any socket that gets the same number after it is
// closed (its inode on POSIX, its local address on Windows); empty when the descriptor is not an open socket.
QByteArray identity(Descriptor descriptor);
// The error code of the socket call that failed last on this thread (errno, or WSAGetLastError on Windows).
int lastError();
// The operating system's own text for an error code (strerror or FormatMessage), without a closing full stop.
QString errorText(int error);

} // namespace NativeSocket
