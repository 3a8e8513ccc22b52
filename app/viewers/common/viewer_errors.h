#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure a viewer detects itself, carrying nothing but the final text the screen shows unchanged.
class PlainMessageError : public std::exception
{
public:
    explicit PlainMessageError(QString text);
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString text;

private:
    QByteArray m_utf8;
};

// A size in MiB with exactly one decimal and a "." whatever the locale: 26214401 bytes give "25.0".
QString mebibytesText(qint64 bytes);

// The text of a file too large to show: prefix + mebibytesText(size) + " MB)".
QString tooLargeText(const QString &prefix, qint64 size);

// Throws PlainMessageError(tooLargeText(prefix, size)) when size is above limit.
void refuseAbove(qint64 size, qint64 limit, const QString &prefix);
