/*
 * Turns the body of a received packet into one SftpReply variant, and replies the caller cannot
 * use into exceptions. decodeReply picks a decoder by packet type; the decoders take fields from
 * the one reader in wire order, so the order of their statements matters. Later expectOk and the
 * header's expectPayload check which kind the variant holds, and throwUnexpectedReply builds the
 * error for what does not fit.
 */
#include "sftp/sftp_reply.h"

#include "channel/link_failures.h"

#include "sftp/remote_names.h"
#include "sftp/sftp_errors.h"
#include "sftp/sftp_packet.h"

namespace {

SftpStatusReply decodeStatus(SftpPacketReader &reader)
{
    SftpStatusReply status;
    status.code = reader.uint32();
    status.message = QString::fromUtf8(reader.stringSlice().view());
    // Some servers leave out the language tag; it is read only to check it when present.
    if (!reader.atEnd())
        reader.skipString();
    return status;
}

QString decodeFileName(SftpPacketReader &reader)
{
    const SftpByteSlice name = reader.stringSlice();
    // The limit counts the bytes as received, before decoding; one name beyond it fails the whole
    // reply.
    if (name.size() > qsizetype(kSftpMaxNameLength))
        throw SftpError(linkFailureText(LinkFailure::NameTooLong,
                                        {QString::number(name.size()), QString::number(kSftpMaxNameLength)}));
    return decodeRemoteName(name.view());
}

SftpNameReply decodeName(SftpPacketReader &reader)
{
    SftpNameReply name;
    // The server's count reserves no space: the list grows by one decoded entry at a time, and 0
    // gives an empty list.
    for (quint32 count = reader.uint32(); count > 0; --count) {
        SftpEntry entry;
        entry.name = decodeFileName(reader);
        reader.skipString(); // the long, "ls -l" form of the name
        entry.attributes = SftpAttributes::decode(reader);
        name.entries.append(std::move(entry));
    }
    return name;
}

SftpVersionReply decodeVersion(SftpPacketReader &reader)
{
    SftpVersionReply version;
    version.version = reader.uint32();
    while (!reader.atEnd()) {
        // Read in its own statement, because the order in which two reads among one call's
        // arguments run is unspecified. A repeated name keeps its last value.
        QByteArray extension = reader.string();
        version.extensions.insert(extension, reader.string());
    }
    return version;
}

QString plainStatusText(quint32 code)
{
    switch (code) {
    case SftpStatusCode::Eof: return linkFailureText(LinkFailure::StatusEndOfFile);
    case SftpStatusCode::NoSuchFile: return linkFailureText(LinkFailure::StatusNoSuchFile);
    case SftpStatusCode::PermissionDenied: return linkFailureText(LinkFailure::StatusPermissionDenied);
    case SftpStatusCode::BadMessage: return linkFailureText(LinkFailure::StatusBadMessage);
    case SftpStatusCode::NoConnection: return linkFailureText(LinkFailure::StatusNoConnection);
    case SftpStatusCode::ConnectionLost: return linkFailureText(LinkFailure::StatusConnectionLost);
    case SftpStatusCode::OpUnsupported: return linkFailureText(LinkFailure::StatusUnsupported);
    default: return linkFailureText(LinkFailure::StatusFailure);
    }
}

} // namespace

SftpReply decodeReply(quint8 type, SftpPacketReader &reader)
{
    switch (type) {
    case SftpType::Status: return decodeStatus(reader);
    case SftpType::Handle: return SftpHandleReply{reader.string()};
    case SftpType::Data: return SftpDataReply{reader.stringSlice()};
    case SftpType::Name: return decodeName(reader);
    case SftpType::Attrs: return SftpAttrsReply{SftpAttributes::decode(reader)};
    case SftpType::Version: return decodeVersion(reader);
    case SftpType::ExtendedReply: return SftpExtendedReply{reader.rest()};
    default:
        throw SftpError(linkFailureText(LinkFailure::UnknownPacketType, {QString::number(type)}));
    }
}

SftpStatusError statusError(const SftpStatusReply &status)
{
    // The server's own words reach the user: made readable like every other text a server writes.
    const QString message = readableServerText(status.message);
    // Tested after the clean-up, so a text that comes out empty also gets the plain wording for
    // its code.
    return SftpStatusError(status.code, message.isEmpty() ? plainStatusText(status.code) : message);
}

void throwUnexpectedReply(const SftpReply &reply)
{
    // With a handle expected, a PermissionDenied status throws SftpStatusError, an Ok status
    // throws OkInsteadOfData, and a name list falls through to ReplyOfWrongKind.
    if (const auto *status = std::get_if<SftpStatusReply>(&reply)) {
        if (status->code != SftpStatusCode::Ok)
            throw statusError(*status);
        throw SftpError(linkFailureText(LinkFailure::OkInsteadOfData));
    }
    throw SftpError(linkFailureText(LinkFailure::ReplyOfWrongKind));
}

void expectOk(SftpReply &&reply)
{
    const auto *status = std::get_if<SftpStatusReply>(&reply);
    // The null test comes first, since a reply of another kind has no code to compare.
    if (!status || status->code != SftpStatusCode::Ok)
        throwUnexpectedReply(reply);
}
