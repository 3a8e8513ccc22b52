#pragma once

#include <QByteArray>
#include <QStringView>
#include <QtGlobal>

// Builds compact JSON text (UTF-8, no white space) into one growing buffer. The caller is trusted to call the
// methods in a well-formed order; commas and colons are placed here.
//
// Text is written as raw UTF-8, escaping only what JSON requires ('"', '\' and control characters). An
// unpaired surrogate, which UTF-8 cannot carry, is written as a \u escape so that the text reads back as it was.
class JsonWriter
{
public:
    explicit JsonWriter(qsizetype expectedSize = 0);

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(QStringView name);
    void string(QStringView text);
    void boolean(bool value);
    void integer(qint64 value);

    // The text written so far; the writer is left empty.
    QByteArray take();

private:
    char *room(qsizetype maxBytes);
    void put(char c);
    void separate();
    void open(char bracket);
    void close(char bracket);
    void quoted(QStringView text);

    QByteArray m_buffer;
    qsizetype m_used = 0;
    bool m_needsComma = false;
};
