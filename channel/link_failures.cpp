/*
 * Turns connection, login and SFTP failures into the Spanish sentences shown to the user. Known
 * failures go straight to linkFailureText, which looks up a sentence by its enum value and fills
 * in the details. Errors that arrive as libssh's English text go through libsshFailureText first:
 * it strips unreadable characters, finds the first pattern that fits, and passes the matching
 * failure and the captured parts on to linkFailureText. The lookup tables are built on first use
 * and only read afterwards.
 */
#include "channel/link_failures.h"

#include <QHash>
#include <QRegularExpression>

#include <string>
#include <utility>
#include <vector>

namespace {

// One sentence and the failure it belongs to. The placeholders %1, %2 and so on stand for the
// caller's details in order, so changing their numbers in a sentence means changing every place
// that supplies the details.
struct Reason
{
    // The key when linkFailureText builds its hash. A second row with the same failure would
    // silently replace the first.
    LinkFailure failure;
    // A zero-terminated UTF-16 literal; it becomes a QString when the hash is built.
    const char16_t *text;
};

// Every failure once, in the order of the enum.
const Reason reasons[] = {
    {LinkFailure::ConnectionClosed, u"la conexión se cerró"},
    {LinkFailure::AppClosing, u"la aplicación se está cerrando"},
    {LinkFailure::InvalidPort, u"puerto no válido: %1"},
    {LinkFailure::HostKeyCheckMissing, u"falta la comprobación de la clave del servidor"},
    {LinkFailure::SessionNotCreated, u"libssh no pudo crear la sesión"},
    {LinkFailure::KeyExchangeTimedOut, u"el servidor no completó el inicio de la conexión en %1 segundos"},
    {LinkFailure::LoginTimedOut, u"el servidor no completó el inicio de la conexión en %1 segundos"},
    {LinkFailure::HostKeyChanged, u"la clave del servidor ha cambiado (%1 %2)"},
    {LinkFailure::CredentialsRefused, u"el servidor rechazó el usuario o la contraseña"},
    {LinkFailure::KeysRefused, u"el servidor no aceptó ninguna clave"},
    {LinkFailure::PasswordNeededToo, u"el servidor aceptó la clave y pide también la contraseña"},
    {LinkFailure::KeysNotOffered, u"el servidor no admite el inicio de sesión con clave"},
    {LinkFailure::KeysOnly, u"el servidor solo admite el inicio de sesión con clave"},
    {LinkFailure::AgentNotRunning, u"no hay ningún agente en marcha (SSH_AUTH_SOCK está vacío)"},
    {LinkFailure::AgentNotFound, u"no se encontró ningún agente en %1"},
    {LinkFailure::AgentNotAnswering, u"el agente no respondió en %1 segundos"},
    {LinkFailure::AgentHungUp, u"el agente cortó la comunicación sin responder"},
    {LinkFailure::AgentSocketFailed, u"fallo de la comunicación con el agente: %1"},
    {LinkFailure::AgentGarbled, u"el agente envió una respuesta mal formada"},
    {LinkFailure::AgentOfferedNoKey, u"el agente no ofrece ninguna clave (está vacío o bloqueado)"},
    {LinkFailure::AgentOfferedNoUsableKey, u"el agente no ofrece ninguna clave de un tipo que la aplicación admita"},
    {LinkFailure::AgentRefusedToSign, u"el agente se negó a firmar con la clave"},
    {LinkFailure::ClosedDuringLogin, u"la conexión se cerró antes de completar la autenticación"},
    {LinkFailure::ChannelOpenTimedOut, u"el servidor no abrió el canal de la sesión en %1 segundos"},
    {LinkFailure::SubsystemTimedOut, u"el servidor no arrancó el subsistema SFTP en %1 segundos"},
    {LinkFailure::ServerStoppedAnswering,
     u"el servidor dejó de responder (ni un byte en %1 segundos tras una comprobación de la conexión)"},
    {LinkFailure::ChannelClosedHere, u"canal cerrado"},
    {LinkFailure::ServerClosedChannel, u"el servidor cerró el canal"},
    {LinkFailure::ServerClosedConnection, u"el servidor cerró la conexión"},
    {LinkFailure::ServerEndedConnection, u"el servidor terminó la conexión: %1"},
    {LinkFailure::SocketFailed, u"fallo de la conexión: %1"},
    {LinkFailure::NoCommonAlgorithms, u"el servidor no ofrece ningún algoritmo de %1 que la aplicación admita (ofrece %2)"},
    {LinkFailure::ChannelRefused, u"el servidor no abrió el canal de la sesión: %1"},
    {LinkFailure::RequestRefused, u"el servidor rechazó la petición «%1» del canal"},
    {LinkFailure::NotSsh, u"el servidor no habla SSH (%1)"},
    {LinkFailure::DamagedData, u"los datos del servidor llegaron dañados"},
    {LinkFailure::SshFailure, u"fallo del protocolo SSH (%1)"},
    {LinkFailure::VersionTimedOut, u"el servidor SFTP no respondió a la versión en %1 segundos"},
    {LinkFailure::ShellPrinted,
     u"el servidor no arrancó SFTP; la shell de la cuenta escribió en su lugar: «%1»"},
    {LinkFailure::ShellPrintedNothingVisible,
     u"el servidor no arrancó SFTP; la shell de la cuenta escribió en su lugar líneas sin texto visible"},
    {LinkFailure::UnsupportedVersion, u"el servidor usa la versión %1 de SFTP, no la 3"},
    {LinkFailure::PacketTooLarge, u"el servidor envió un paquete de %1 bytes, más de los %2 admitidos"},
    {LinkFailure::PacketBeforeVersion, u"el servidor envió un paquete de tipo %1 antes de su versión"},
    {LinkFailure::VersionTwice, u"el servidor envió su versión dos veces"},
    {LinkFailure::ReplyNotPending, u"el servidor respondió a la petición %1, que no estaba pendiente"},
    {LinkFailure::WrongReplyType, u"el servidor respondió a la petición %1 con un paquete de tipo %2"},
    {LinkFailure::ReadTooLong, u"el servidor envió %1 bytes para una lectura de %2"},
    {LinkFailure::NameTooLong, u"el servidor envió un nombre de %1 bytes, más de los %2 admitidos"},
    {LinkFailure::MalformedPacket, u"paquete mal formado del servidor: un campo pasa del final"},
    {LinkFailure::UnknownPacketType, u"el servidor envió un paquete de tipo desconocido (%1)"},
    {LinkFailure::OkInsteadOfData, u"el servidor respondió «OK» donde debía enviar datos"},
    {LinkFailure::ReplyOfWrongKind, u"el servidor envió una respuesta de otro tipo"},
    {LinkFailure::PathResolvedToNothing, u"el servidor no resolvió la ruta a ningún nombre"},
    {LinkFailure::NoFileSize, u"el servidor no dio el tamaño del archivo"},
    {LinkFailure::NoDataForRead, u"el servidor no envió datos para una lectura"},
    {LinkFailure::HandleNotOpen, u"el archivo no está abierto en esta conexión"},
    {LinkFailure::SessionNotStarted, u"la sesión SFTP no se ha iniciado"},
    {LinkFailure::SessionClosed, u"la sesión SFTP está cerrada"},
    {LinkFailure::SessionStartedTwice, u"la sesión SFTP ya se había iniciado"},
    {LinkFailure::SftpChannelClosed, u"el canal SFTP se cerró"},
    {LinkFailure::ClientDestroyed, u"el cliente SFTP se cerró"},
    {LinkFailure::OperationAbandoned, u"la operación se abandonó"},
    {LinkFailure::StatusEndOfFile, u"fin del archivo"},
    {LinkFailure::StatusNoSuchFile, u"no existe"},
    {LinkFailure::StatusPermissionDenied, u"permiso denegado"},
    {LinkFailure::StatusBadMessage, u"mensaje incorrecto"},
    {LinkFailure::StatusNoConnection, u"sin conexión"},
    {LinkFailure::StatusConnectionLost, u"conexión perdida"},
    {LinkFailure::StatusUnsupported, u"operación no admitida"},
    {LinkFailure::StatusFailure, u"fallo"},
};

// "%1" to "%9" replaced in one pass, so that a detail holding such a sequence itself is left alone.
QString fill(const QString &text, const QStringList &details)
{
    // With the details "70" and "64", "un paquete de %1 bytes, más de los %2 admitidos" becomes
    // "un paquete de 70 bytes, más de los 64 admitidos". Details go straight to the output and are
    // never scanned, which chained calls of QString::arg would not guarantee for text sent by a
    // server.
    QString filled;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Is -1 unless a percent sign is followed by a digit; the length check keeps a percent
        // sign at the very end from reading past the text. Just one digit is read, so "%12" means
        // detail 1 followed by a 2.
        const int index = i + 1 < text.size() && text[i] == u'%' ? text[i + 1].digitValue() : -1;
        // "%0" and a number without a matching detail fail this test and stay in the sentence as
        // written.
        if (index >= 1 && index <= details.size()) {
            filled += details[index - 1];
            // Skips the digit; the loop's own increment skips the percent sign.
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

// libssh's texts that reach a user, by their shape; the captured parts are what the server or the operating system
// said and go into the reason unchanged. Checked in order: the first match decides.
struct LibsshText
{
    // Has to match the whole text, since every pattern is built with exactly().
    QRegularExpression pattern;
    LinkFailure failure;
    std::vector<int> details; // capture groups, in the order of the reason's placeholders
};

const std::vector<LibsshText> &libsshTexts()
{
    // Compiled once and shared by later calls. The order matters: "Socket error: disconnected"
    // also fits the general "Socket error: (.+)", so the exact form has to come first or a plain
    // disconnect would be reported as a socket failure.
    static const std::vector<LibsshText> texts = [] {
        const auto exactly = [](const char *pattern) {
            // Anchors the pattern at both ends, so a known phrase inside a longer message does not
            // match. The dot does not match line breaks, but readableServerText has already turned
            // those into spaces.
            return QRegularExpression(QStringLiteral("^%1$").arg(QString::fromLatin1(pattern)));
        };
        // "Channel request subsystem failed", for instance, gives RequestRefused with the detail
        // "subsystem". For a failed key exchange the method and the server's list are passed on,
        // while the client's list is matched but not captured. The last pattern has a group that
        // no detail refers to, because the sentence for DamagedData has no placeholder.
        return std::vector<LibsshText>{
            {exactly(R"(Socket error: disconnected)"), LinkFailure::ServerClosedConnection, {}},
            {exactly(R"(Connection correctly closed but no disconnect message)"),
             LinkFailure::ServerClosedConnection, {}},
            {exactly(R"(Socket error: (.+))"), LinkFailure::SocketFailed, {1}},
            {exactly(R"(Received SSH_MSG_DISCONNECT:? \d+:(.*))"), LinkFailure::ServerEndedConnection, {1}},
            {exactly(R"(Remote channel is closed\.?)"), LinkFailure::ServerClosedChannel, {}},
            {exactly(R"(Channel opening failure: channel \d+ error \(\d+\) (.*))"), LinkFailure::ChannelRefused, {1}},
            {exactly(R"(Channel request (\S+) failed)"), LinkFailure::RequestRefused, {1}},
            {exactly(R"(kex error : no match for method ([^:]+): server \[([^\]]*)\], client \[[^\]]*\])"),
             LinkFailure::NoCommonAlgorithms, {1, 2}},
            {exactly(R"(Protocol mismatch: (.*))"), LinkFailure::NotSsh, {1}},
            {exactly(R"(No version of SSH protocol usable \(banner: (.*)\))"), LinkFailure::NotSsh, {1}},
            {exactly(R"((Invalid banner|Receiving banner: too large banner))"), LinkFailure::NotSsh, {1}},
            {exactly(R"((HMAC error|Decryption error|Invalid packet|Packet too short.*))"),
             LinkFailure::DamagedData, {}},
        };
    }();
    return texts;
}

} // namespace

QString linkFailureText(LinkFailure failure, const QStringList &details)
{
    // A failure without a row in reasons gives an empty string rather than an error, so a new enum
    // value needs its row there.
    static const QHash<LinkFailure, QString> texts = [] {
        QHash<LinkFailure, QString> byFailure;
        for (const Reason &reason : reasons)
            byFailure.insert(reason.failure, QString::fromUtf16(reason.text));
        return byFailure;
    }();
    return fill(texts.value(failure), details);
}

// By whole characters, so that a format character outside the first plane (a tag) goes too.
QString readableServerText(const QString &text)
{
    // simplified() runs twice for different reasons. The first pass turns tabs and line breaks
    // into spaces before control characters are dropped, so words on separate lines do not run
    // together. The second closes the gaps that dropped characters leave: a control character
    // between two spaces would otherwise leave both spaces.
    std::u32string kept;
    for (const uint c : text.simplified().toUcs4()) {
        const QChar::Category category = QChar::category(char32_t(c));
        // Removes escape and other control characters as well as invisible format characters, such
        // as those that reverse the direction of text. Just the character itself goes: the
        // printable rest of a terminal colour sequence, like "[31m", stays.
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            kept.push_back(char32_t(c));
    }
    return QString::fromStdU32String(kept).simplified();
}

// The server's words reach libssh's text unchanged (a disconnect's reason, what came instead of an SSH banner), so
// the whole text is made readable before its shape is read.
QString libsshFailureText(const QString &libsshText)
{
    const QString text = readableServerText(libsshText);
    // Stops at the first pattern that matches, so a text that fits several gets the failure listed
    // earliest.
    for (const LibsshText &known : libsshTexts()) {
        const QRegularExpressionMatch match = known.pattern.match(text);
        if (!match.hasMatch())
            continue;
        // Collects the captured parts in the order of the placeholders: "Socket error: Connection
        // refused" yields the one detail "Connection refused" and the sentence "fallo de la
        // conexión: Connection refused".
        QStringList details;
        for (const int group : known.details)
            details.append(match.captured(group));
        return linkFailureText(known.failure, details);
    }
    // Reached with an empty text because every pattern requires some fixed words. A message made
    // up of nothing but spaces or control characters ends here too, and is reported as a
    // connection closed by the server.
    if (text.isEmpty())
        return linkFailureText(LinkFailure::ServerClosedConnection);
    // An unrecognised message is not lost: its cleaned text appears in brackets after the general
    // sentence.
    return linkFailureText(LinkFailure::SshFailure, {text});
}
