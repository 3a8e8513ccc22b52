#pragma once

#include "ssh/native_socket.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>

// How long one address may take to connect before the next one is tried beside it: long enough for the first to
// win on any sound link, short enough that an address that silently drops packets (a broken IPv6 or IPv4 route)
// costs a user next to nothing instead of the operating system's connect time-out.
inline constexpr std::chrono::milliseconds connectStagger{250};

// The host as the network knows it: an IPv6 literal typed in brackets ("[::1]") without them; anything else as is.
QString hostWithoutBrackets(const QString &host);

// Resolves host without blocking the thread and connects a non-blocking TCP socket to one of its addresses
// (connectToAny). The caller owns the returned socket. Throws SshError of kind Socket with the operating system's
// text of the last failure; the operating system's own connect time-out applies to each address.
QCoro::Task<NativeSocket::Descriptor> connectTcp(QString host, quint16 port);

// Connects to the addresses in turn, the families interleaved, starting the next one whenever the previous has
// not connected within stagger, or at once when it failed; keeps the first that connects and closes the others.
// Throws SshError of kind Socket with the text of the failure that came last.
QCoro::Task<NativeSocket::Descriptor> connectToAny(QList<QHostAddress> addresses, quint16 port,
                                                   std::chrono::milliseconds stagger = connectStagger);
