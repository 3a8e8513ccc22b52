#include "ssh/socket_farewell.h"

#include "async/thread_list.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The calling thread's waiting farewells; the thread cuts them short before it ends.
ThreadList<SocketFarewell> farewells;

} // namespace

void SocketFarewell::start(NativeSocket::Descriptor socket)
{
    farewells.add(new SocketFarewell(socket));
}

int SocketFarewell::pendingOnThisThread()
{
    return farewells.size();
}

void SocketFarewell::cutShortOnThisThread()
{
    for (SocketFarewell *farewell : farewells.take())
        delete farewell;
}

SocketFarewell::SocketFarewell(NativeSocket::Descriptor socket)
    : m_socket(socket)
    , m_readable(socket, QSocketNotifier::Read)
{
    connect(&m_readable, &QSocketNotifier::activated, this, &SocketFarewell::onReadable);
    m_limit.setSingleShot(true);
    m_limit.callOnTimeout(this, &SocketFarewell::finish);
    m_limit.start(lingerLimit);
}

SocketFarewell::~SocketFarewell()
{
    farewells.remove(this);
    m_readable.setEnabled(false);
    NativeSocket::close(std::exchange(m_socket, NativeSocket::invalidDescriptor));
}

void SocketFarewell::onReadable()
{
    if (!NativeSocket::discardInput(m_socket))
        finish();
}

// The notifier must let go of the descriptor before it is closed: the number may go to another socket at once.
void SocketFarewell::finish()
{
    farewells.remove(this);
    m_readable.setEnabled(false);
    m_limit.stop();
    NativeSocket::close(std::exchange(m_socket, NativeSocket::invalidDescriptor));
    deleteLater();
}
