#pragma once

#include <QString>

// A file name Windows can store, for suggesting in the save dialog: characters it refuses (\ / : * ? " < > | and
// control characters) become "_", and so do invisible format characters (which can make "factura<RLO>fdp.exe"
// read as a PDF) and surrogates without their pair; trailing dots and spaces go; a name over 255 UTF-16 units is
// cut, keeping its extension; a reserved device name (CON, NUL, CONIN$, COM1, ..., also with an extension) gets a
// "_" in front. A name with nothing left becomes "archivo".
QString windowsSafeFileName(const QString &name);
