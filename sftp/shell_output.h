#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Bytes that came instead of an SFTP version when the account's shell printed something (a message of the day,
// "This account is currently not available."). What the user is shown: the first line with visible text, without
// control and colour sequences, cut to a sensible length.

// Bytes that a shell may print before sftp-server gets to answer: an SFTP packet starts with the high byte of its
// length, which is zero for any version reply.
bool looksLikeShellOutput(const QByteArray &received);

// The first line with visible text once it is complete (or once enough has come to show it, or the channel has
// ended, then whatever came); an empty text when what could be shown holds nothing visible (blank lines, colour
// codes); nothing while the line is still coming.
std::optional<QString> firstPrintedLine(const QByteArray &received, bool channelEnded);
