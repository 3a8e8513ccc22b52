#pragma once

#include <QString>
#include <QStringList>

// Why the way to the server failed, as the user reads it after "Error de conexión: ". The SSH transport and the
// SFTP client name their own failures here and nowhere else, so that every text the user may see is Spanish and
// all of them can be read side by side. What others said is quoted as it came: the server's own messages (an SFTP
// status text, the reason of a disconnect, a shell's output) and the operating system's socket texts.
enum class LinkFailure {
    // The SSH transport
    ConnectionClosed,
    AppClosing,
    InvalidPort,            // %1 the port
    HostKeyCheckMissing,
    SessionNotCreated,
    KeyExchangeTimedOut,    // %1 seconds
    LoginTimedOut,          // %1 seconds
    HostKeyChanged,         // %1 key type, %2 fingerprint
    CredentialsRefused,
    KeysRefused,
    PasswordNeededToo,
    KeysNotOffered,
    KeysOnly,
    AgentNotRunning,
    AgentNotFound,          // %1 the agent's socket
    AgentNotAnswering,      // %1 seconds
    AgentHungUp,
    AgentSocketFailed,      // %1 the operating system's text
    AgentGarbled,
    AgentOfferedNoKey,
    AgentOfferedNoUsableKey,
    AgentRefusedToSign,
    ClosedDuringLogin,
    ChannelOpenTimedOut,    // %1 seconds
    SubsystemTimedOut,      // %1 seconds
    ServerStoppedAnswering, // %1 seconds without a byte after a keep-alive
    ChannelClosedHere,
    ServerClosedChannel,
    ServerClosedConnection,
    ServerEndedConnection,  // %1 the server's reason
    SocketFailed,           // %1 the operating system's text
    NoCommonAlgorithms,     // %1 which kind, %2 what the server offers
    ChannelRefused,         // %1 the server's reason
    RequestRefused,         // %1 the request
    NotSsh,                 // %1 what the server sent
    DamagedData,
    SshFailure,             // %1 libssh's own words, for a failure this table does not know
    // The SFTP client
    VersionTimedOut,        // %1 seconds
    ShellPrinted,           // %1 the first line the account's shell printed
    ShellPrintedNothingVisible,
    UnsupportedVersion,     // %1 the server's version
    PacketTooLarge,         // %1 its length, %2 the largest accepted
    PacketBeforeVersion,    // %1 the packet type
    VersionTwice,
    ReplyNotPending,        // %1 the request id
    WrongReplyType,         // %1 the request id, %2 the packet type
    ReadTooLong,            // %1 bytes sent, %2 bytes asked for
    NameTooLong,            // %1 its length, %2 the largest accepted
    MalformedPacket,
    UnknownPacketType,      // %1 the packet type
    OkInsteadOfData,
    ReplyOfWrongKind,
    PathResolvedToNothing,
    NoFileSize,
    NoDataForRead,
    HandleNotOpen,
    SessionNotStarted,
    SessionClosed,
    SessionStartedTwice,
    SftpChannelClosed,
    ClientDestroyed,
    OperationAbandoned,
    // What a status reply means when the server gave no text of its own
    StatusEndOfFile,
    StatusNoSuchFile,
    StatusPermissionDenied,
    StatusBadMessage,
    StatusNoConnection,
    StatusConnectionLost,
    StatusUnsupported,
    StatusFailure,
};

// The Spanish reason, with the details filled in as the comments above list them.
QString linkFailureText(LinkFailure failure, const QStringList &details = {});

// libssh's own English words for a failure, as a Spanish reason; what the server or the operating system said
// inside them is kept, as a readable line.
QString libsshFailureText(const QString &libsshText);

// What a server wrote, fit to quote on one line: control and format characters taken out (a right-to-left override
// or an isolate would reorder what follows, others hide text), each run of white space one space.
QString readableServerText(const QString &text);
