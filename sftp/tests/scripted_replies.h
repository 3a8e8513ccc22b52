#pragma once

#include <QByteArray>

class ScriptedChannel;

// Wire encoding for replies that the tests script by hand.
QByteArray u32(quint32 value);
QByteArray u64(quint64 value);
QByteArray str(const QByteArray &bytes);
// A whole packet: length, type and the fields (the request id first, for replies that carry one).
QByteArray packet(quint8 type, const QByteArray &fields);

// Plays a server that returns at most `replyCap` bytes per read, as some servers do; sftp-server never does.
// It answers each request as soon as the client writes it.
class TricklingServer
{
public:
    TricklingServer(ScriptedChannel *channel, const QByteArray &content, qsizetype replyCap);

private:
    void answerNewRequests();
    QByteArray answer(quint8 type, quint32 id, const QByteArray &fields) const;
    QByteArray answerRead(const QByteArray &id, const QByteArray &fields) const;

    ScriptedChannel *m_channel;
    QByteArray m_content;
    qsizetype m_replyCap;
    qsizetype m_answered = 0;
};
