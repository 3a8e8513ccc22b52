/*
 * Plays the server's half of a folder listing over a ScriptedChannel. On each written() signal it
 * answers the requests past m_answered and feeds the replies straight back, so they reach the
 * client while its write() is still running. READDIRs share one running count, so one object
 * scripts one listing.
 */
#include "listing_server.h"

#include "scripted_channel.h"
#include "scripted_replies.h"

namespace {

// One entry of a NAME reply: the name, an empty long form and no attributes.
QByteArray nameEntry(const QByteArray &name)
{
    return str(name) + str({}) + u32(0);
}

QByteArray entries(const QByteArrayList &names)
{
    QByteArray encoded = u32(quint32(names.size()));
    for (const QByteArray &name : names)
        encoded += nameEntry(name);
    return encoded;
}

// Numbers are padded or cut to the wanted length: 12 at length 8 gives "12xxxxxx".
QByteArrayList madeUpNames(int count, int length)
{
    QByteArrayList names;
    for (int i = 0; i < count; ++i)
        names.append(QByteArray::number(i).leftJustified(length, 'x', true));
    return names;
}

} // namespace

// The batch is encoded from m_script, which the class declares earlier and so initialises first.
ListingServer::ListingServer(ScriptedChannel *channel, Script script)
    : m_channel(channel)
    , m_script(std::move(script))
    , m_madeUpBatch(entries(madeUpNames(m_script.batchSize, m_script.nameLength)))
{
    QObject::connect(channel, &ScriptedChannel::written, channel, [this] { answerNewRequests(); });
}

void ListingServer::answerNewRequests()
{
    const auto requests = m_channel->requests();
    while (m_answered < requests.size()) {
        // The index moves on before feed(): a reply may make the client write again and re-enter
        // this function, which must not answer the same request twice.
        const auto &request = requests[m_answered++];
        m_channel->feed(answer(request.type, request.id));
    }
}

QByteArray ListingServer::answer(quint8 type, quint32 id)
{
    switch (type) {
    case 1: return packet(2, u32(3)); // INIT: version 3
    case 11: return packet(102, u32(id) + str("folder")); // OPENDIR: a handle
    case 12: return nextBatch(id);
    case 4: ++m_closes; [[fallthrough]];
    default: return packet(101, u32(id) + u32(0) + str("OK") + str(""));
    }
}

QByteArray ListingServer::nextBatch(quint32 id)
{
    const int index = m_readdirs++;
    const bool hasFirst = !m_script.first.isEmpty();
    if (hasFirst && index == 0)
        return packet(104, u32(id) + entries(m_script.first));
    // A first batch takes index 0 for itself. With it and batches = 2, READDIRs 1 and 2 bring
    // made-up names and READDIR 3 gets the end-of-file status.
    const int madeUp = index - (hasFirst ? 1 : 0);
    if (m_script.batches >= 0 && madeUp >= m_script.batches)
        return packet(101, u32(id) + u32(1) + str("End of file") + str(""));
    return packet(104, u32(id) + m_madeUpBatch);
}
