#pragma once

#include "sftp/sftp_attributes.h"
#include "sftp/sftp_packet.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <variant>

class SftpStatusError;

struct SftpStatusReply
{
    quint32 code = 0;
    QString message;
};

struct SftpHandleReply
{
    QByteArray handle;
};

struct SftpDataReply
{
    SftpByteSlice data;
};

struct SftpNameReply
{
    QList<SftpEntry> entries;
};

struct SftpAttrsReply
{
    SftpAttributes attributes;
};

struct SftpExtendedReply
{
    QByteArray payload;
};

struct SftpVersionReply
{
    quint32 version = 0;
    QHash<QByteArray, QByteArray> extensions;
};

using SftpReply = std::variant<SftpStatusReply, SftpHandleReply, SftpDataReply, SftpNameReply, SftpAttrsReply,
                               SftpExtendedReply, SftpVersionReply>;

// Decodes the fields that follow the type (and the id, for replies that carry one); throws SftpError when
// the packet is malformed or of a type a client never receives.
SftpReply decodeReply(quint8 type, SftpPacketReader &reader);

// The failure a refused request reports; the server's text, or a plain one when the server sent none.
SftpStatusError statusError(const SftpStatusReply &status);

// The payload of a reply known to be either `Payload` or a status; a status becomes the matching failure.
template<typename Payload>
Payload expectPayload(SftpReply &&reply);

// A reply that may only be a status: OK passes, anything else becomes the matching failure.
void expectOk(SftpReply &&reply);

[[noreturn]] void throwUnexpectedReply(const SftpReply &reply);

template<typename Payload>
Payload expectPayload(SftpReply &&reply)
{
    if (auto *payload = std::get_if<Payload>(&reply))
        return std::move(*payload);
    throwUnexpectedReply(reply);
}
