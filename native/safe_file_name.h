#pragma once

#include <QString>

// A file name Windows can store, for suggesting in the save dialog: characters it refuses (\ / : * ? " < > | and
// control characters) become "_", trailing dots and spaces go, and a reserved device name (CON, NUL, COM1, ...,
// also with an extension) gets a "_" in front. A name with nothing left becomes "archivo".
QString windowsSafeFileName(const QString &name);
