#include "ssh/receive_window.h"

#include <algorithm>

namespace {

// Twice what is expected: the window is topped up once half of it has arrived, so the server always has room
// for everything it was asked for. Rounded up, so that a need that moves a little does not send an adjustment
// for every request.
constexpr qint64 kRounding = 1 << 20;

qint64 roundedUp(qint64 bytes)
{
    return (bytes + kRounding - 1) / kRounding * kRounding;
}

} // namespace

void ReceiveWindow::expect(qint64 bytes)
{
    // libssh's own window never falls under half of itself, which holds up to that much.
    const qint64 twice = 2 * std::max<qint64>(bytes, 0);
    m_wanted = twice <= qint64(libsshWindow) ? 0 : quint32(std::min<qint64>(roundedUp(twice), largest));
}

std::optional<quint32> ReceiveWindow::growthDue() const
{
    if (m_wanted == 0)
        return std::nullopt;
    if (m_wanted > m_granted || m_takenSinceGrant >= qint64(m_granted / 2))
        return m_wanted;
    return std::nullopt;
}

void ReceiveWindow::granted(quint32 window)
{
    m_granted = window;
    m_takenSinceGrant = 0;
}

void ReceiveWindow::taken(qint64 bytes)
{
    m_takenSinceGrant += bytes;
}
