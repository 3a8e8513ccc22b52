/*
 * Sorts file names into kinds by looking up the lower-cased last extension in a table built once,
 * on the first lookup.
 */
#include "app/browser/file_kind.h"

#include <QHash>
#include <QStringList>

namespace {

// Every known extension with its kind. The tables are added in the order a lookup would try them; an
// extension keeps the first kind it was given.
const QHash<QString, FileKind> &kindByExtension()
{
    static const QHash<QString, FileKind> kinds = [] {
        QHash<QString, FileKind> table;
        const auto add = [&table](FileKind kind, const QStringList &extensions) {
            // insert replaces, so writing back the value already present keeps the first kind: an
            // extension listed under both text and database would stay text.
            for (const QString &extension : extensions)
                table.insert(extension, table.value(extension, kind));
        };
        add(FileKind::text, {"txt", "md", "js", "ts", "jsx", "tsx", "html", "htm", "css", "json", "yaml", "yml",
                             "xml", "py", "dart", "sh", "bash", "c", "cpp", "h", "hpp", "java", "kt", "kts", "go",
                             "rs", "rb", "php", "log", "csv", "ini", "conf", "env", "toml", "gradle", "properties",
                             "gitignore"});
        add(FileKind::image, {"jpg", "jpeg", "png", "gif", "webp", "bmp"});
        add(FileKind::audio, {"mp3", "m4a", "wav", "ogg", "oga", "flac", "aac"});
        add(FileKind::database, {"sql", "db", "db3", "sqlite", "sqlite3"});
        return table;
    }();
    return kinds;
}

} // namespace

FileKind classify(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot counts as a dot: ".gitignore" gives "gitignore", which the table lists as
    // text.
    if (dot < 0)
        return FileKind::text;
    // Lower-cased because the table's keys are: "FOTO.JPG" gives "jpg", an image. Only the last
    // part counts, so "a.tar.gz" gives "gz", which is unsupported.
    const QString extension = name.mid(dot + 1).toLower();
    if (extension.isEmpty())
        return FileKind::unsupported;
    return kindByExtension().value(extension, FileKind::unsupported);
}
