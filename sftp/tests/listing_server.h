#pragma once

#include <QByteArray>
#include <QByteArrayList>

class ScriptedChannel;

// Plays a server whose folders list as scripted: the first READDIR of a folder gets `first` (when not empty),
// then come `batches` batches of `batchSize` made-up names of `nameLength` bytes, the same names in every batch,
// then the end of the listing. With `batches` < 0 the listing never ends. Other requests get an OK status.
// It answers each request as soon as the client writes it.
class ListingServer
{
public:
    struct Script
    {
        QByteArrayList first;
        int batchSize = 0;
        int batches = 0;
        int nameLength = 8;
    };

    ListingServer(ScriptedChannel *channel, Script script);

    int readdirsAnswered() const { return m_readdirs; }
    int closesAnswered() const { return m_closes; }

private:
    void answerNewRequests();
    QByteArray answer(quint8 type, quint32 id);
    QByteArray nextBatch(quint32 id);

    ScriptedChannel *m_channel;
    Script m_script;
    QByteArray m_madeUpBatch;
    qsizetype m_answered = 0;
    int m_readdirs = 0;
    int m_closes = 0;
};
