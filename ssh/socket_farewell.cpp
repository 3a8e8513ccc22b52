#include "ssh/socket_farewell.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Owns the calling thread's waiting farewells, so that none outlives its thread.
struct Farewells
{
    std::vector<SocketFarewell *> waiting;
    ~Farewells()
    {
        for (SocketFarewell *farewell : std::exchange(waiting, {}))
            delete farewell;
    }
};

thread_local Farewells farewells;

} // namespace

void SocketFarewell::start(NativeSocket::Descriptor socket)
{
    farewells.waiting.push_back(new SocketFarewell(socket));
}

int SocketFarewell::pendingOnThisThread()
{
    return int(farewells.waiting.size());
}

void SocketFarewell::cutShortOnThisThread()
{
    for (SocketFarewell *farewell : std::exchange(farewells.waiting, {}))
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
    std::erase(farewells.waiting, this);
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
    std::erase(farewells.waiting, this);
    m_readable.setEnabled(false);
    m_limit.stop();
    NativeSocket::close(std::exchange(m_socket, NativeSocket::invalidDescriptor));
    deleteLater();
}
