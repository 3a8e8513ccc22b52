#pragma once

#include "ssh/native_socket.h"

#include <QCoroTask>
#include <QString>

// Resolves host without blocking the thread and connects a non-blocking TCP socket to the first of its addresses
// that accepts. The caller owns the returned socket. Throws SshError of kind Socket with the operating system's
// text of the last failure; the operating system's own connect time-out applies.
QCoro::Task<NativeSocket::Descriptor> connectTcp(QString host, quint16 port);
