/*
 * Makes and inspects files directly on the server's side, with POSIX calls where a name may not be
 * valid UTF-8. RawNamedFiles notes the path of each file it creates and unlinks them in its
 * destructor, so it has to go before the folder that holds them.
 */
#include "server_files.h"

#include "sftp/remote_names.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QStringList readdirOrder(const QString &folder)
{
    QStringList names;
#ifdef Q_OS_UNIX
    // Names are decoded as the client decodes them, so both lists compare directly. A folder that
    // cannot be opened gives an empty list.
    if (DIR *directory = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *entry = ::readdir(directory))
            names.append(decodeRemoteName(entry->d_name));
        ::closedir(directory);
    }
#else
    Q_UNUSED(folder);
#endif
    return names;
}

RawNamedFiles::RawNamedFiles(const QString &folder)
    : m_folder(QFile::encodeName(folder))
{
}

RawNamedFiles::~RawNamedFiles()
{
#ifdef Q_OS_UNIX
    for (const QByteArray &path : std::as_const(m_paths))
        ::unlink(path.constData());
#endif
}

bool RawNamedFiles::create(const QByteArray &name)
{
#ifdef Q_OS_UNIX
    const QByteArray path = m_folder + '/' + name;
    const int descriptor = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    if (descriptor < 0)
        return false;
    // Noted before the close, so that a file whose close fails is removed as well.
    m_paths.append(path);
    return ::close(descriptor) == 0;
#else
    Q_UNUSED(name);
    return false;
#endif
}
