#pragma once

#include <QString>

// What the browser can do with a file, decided by the extension of its name alone.
enum class FileKind { text, image, audio, database, unsupported };

// The kind of a file by the text after the last "." of its name (case ignored). A name without a dot is text
// (README, Makefile); a name ending in a dot, or an extension in no table, is unsupported.
FileKind classify(const QString &name);
