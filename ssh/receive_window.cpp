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
    m_wanted = quint32(std::clamp<qint64>(roundedUp(2 * std::max<qint64>(bytes, 0)), 0, largest));
}

std::optional<quint32> ReceiveWindow::growthDue() const
{
    if (m_wanted <= libsshWindow)
        return std::nullopt; // libssh's own window holds it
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
