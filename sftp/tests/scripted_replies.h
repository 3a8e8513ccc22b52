#pragma once

#include "sftp_wire.h"

#include <QByteArray>

class ScriptedChannel;

// Replies that the tests script by hand are written with the shared wire encoding.
using SftpWire::packet;
using SftpWire::str;
using SftpWire::u32;
using SftpWire::u64;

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
