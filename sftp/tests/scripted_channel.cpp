/*
 * Keeps the client's bytes as one growing record and parses the requests out of it anew on each
 * call. write() and feed() emit their signals synchronously, so whoever listens runs before they
 * return.
 */
#include "scripted_channel.h"

#include <QtEndian>

void ScriptedChannel::feed(const QByteArray &bytes)
{
    m_incoming.append(bytes);
    emit readyRead();
}

QList<ScriptedChannel::Request> ScriptedChannel::requests() const
{
    QList<Request> requests;
    qsizetype position = 0;
    // A frame is a four-byte length and that many bytes. A length of 13 covers the type, the id
    // and 8 bytes of fields, and the next frame starts 17 bytes on. INIT carries a version in the
    // id's place, so its id stays 0.
    while (m_written.size() - position >= 5) {
        const auto length = qFromBigEndian<quint32>(m_written.constData() + position);
        Request request;
        request.type = quint8(m_written.at(position + 4));
        if (request.type != 1 && length >= 5) {
            request.id = qFromBigEndian<quint32>(m_written.constData() + position + 5);
            request.fields = m_written.mid(position + 9, qsizetype(length) - 5);
        }
        requests.append(request);
        position += 4 + qsizetype(length);
    }
    return requests;
}

std::optional<quint32> ScriptedChannel::idOf(quint8 type) const
{
    for (const Request &request : requests()) {
        if (request.type == type)
            return request.id;
    }
    return std::nullopt;
}

void ScriptedChannel::write(const QByteArray &bytes)
{
    m_written.append(bytes);
    emit written();
}

QByteArray ScriptedChannel::readAll()
{
    return std::exchange(m_incoming, {});
}

void ScriptedChannel::close()
{
    if (!m_open)
        return;
    m_open = false;
    emit closed(QStringLiteral("closed by the test"));
}

bool ScriptedChannel::isOpen() const
{
    return m_open;
}
