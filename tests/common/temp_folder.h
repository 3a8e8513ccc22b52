#pragma once

#include <QFile>
#include <QString>

// Makes `path` the folder QDir::tempPath() gives from now on: TMPDIR on Unix, TMP and TEMP on Windows.
inline void setTempFolder(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    qputenv("TMPDIR", encoded);
#ifdef Q_OS_WIN
    qputenv("TMP", encoded);
    qputenv("TEMP", encoded);
#endif
}
