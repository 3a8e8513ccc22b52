// Renders each screen of the app into a PNG file, for looking at them. Run it under a real X server
// (scripts/screenshots.sh): with the offscreen platform Material toolbars come out transparent.
// The browser's shots run over a throwaway SSH server on 127.0.0.1 that this program starts, with replies
// held back or refused where a shot needs a state that lasts.
#include "browser_fixture.h"

#include "await_task.h"
#include "app/browser/downloads.h"
#include "app/remote/host_key_trust.h"
#include "app/viewers/audio/player_environment.h"
#include "app/viewers/common/viewer_screen.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Where one shot goes: a PNG file named after it in the output folder.
struct Shot
{
    QDir folder;
    QString name;

    bool save(AppHarness &app) const
    {
        if (!app.window()) {
            qWarning("%s: the app's window did not load", qPrintable(name));
            return false;
        }
        // At the size the window opens at, then at its minimum size, the smallest a user can make it.
        QQuickWindow *window = app.window();
        const QSize opened = window->size();
        const bool saved = grab(window, name) && resized(window, window->minimumSize()) && grab(window, name + u"-min"_s);
        window->resize(opened);
        return saved;
    }

    // Lays the window out at the new size before it is grabbed: the resize reaches the items with the next frame.
    static bool resized(QQuickWindow *window, QSize size)
    {
        QSignalSpy framed(window, &QQuickWindow::frameSwapped);
        window->resize(size);
        return framed.wait(5000);
    }

    bool grab(QQuickWindow *window, const QString &fileName) const
    {
        QCoreApplication::processEvents();
        const QString path = folder.filePath(fileName + u".png"_s);
        const QImage image = window->grabWindow();
        const bool saved = image.save(path);
        qInfo("%s %s (%d×%d)", saved ? "wrote" : "could not write", qPrintable(path), image.width(),
              image.height());
        return saved;
    }
};

// Says why a shot could not be taken; false, which ends the shot.
bool missed(const Shot &shot, const QString &why)
{
    qWarning("%s: %s", qPrintable(shot.name), qPrintable(why));
    return false;
}

bool firstRunForm(const Shot &shot)
{
    AppHarness app(freshStore());
    if (!app.waitForRoute(RootState::Route::Editing))
        return missed(shot, u"the settings form did not show"_s);
    return shot.save(app);
}

bool formWithMessages(const Shot &shot)
{
    AppHarness app(freshStore());
    if (!app.waitForRoute(RootState::Route::Editing))
        return missed(shot, u"the settings form did not show"_s);
    app.typeInto(u"portField"_s, u"70000"_s);
    app.typeInto(u"passwordField"_s, u"secreto"_s);
    app.click(u"eyeButton"_s);
    app.click(u"saveButton"_s);
    return shot.save(app);
}

// A server over the tree, with a cache of the app's own that starts empty; false with the reason told.
bool startFor(const Shot &shot, TestSshServer &server, const RemoteTree &tree)
{
    useFreshCacheFolder();
    if (!tree.isValid())
        return missed(shot, u"no temporary folder for the server's files"_s);
    if (!startServer(server, ServerKind::AsyncSsh, tree.path()))
        return missed(shot, u"the test server did not start: "_s + server.lastError());
    return true;
}

QString sizeLabelOf(AppHarness &app, const QString &name)
{
    const QQuickItem *row = app.visibleItem(u"entry:"_s + name);
    return row ? row->property("sizeLabel").toString() : QString();
}

bool addFault(const Shot &shot, TestSshServer &server, const SftpFault &fault)
{
    return server.addFault(fault) || missed(shot, u"the server took no fault: "_s + server.lastError());
}

// Files of every kind the rows tell apart, each with its own icon.
void addFilesOfEveryKind(const RemoteTree &tree)
{
    tree.file(u"notas.txt"_s, 1843);
    tree.file(u"playa.jpg"_s, 2411724);
    tree.file(u"podcast.mp3"_s, 5347737);
    tree.file(u"ventas.sqlite"_s, 98304);
    tree.file(u"fuentes.zip"_s, 734003);
}

// Folder totals as they come in: a complete one, one past the walk's limit ("+"), one still counting.
bool browserListing(const Shot &shot)
{
    RemoteTree tree;
    tree.folder(u"Documentos"_s);
    tree.file(u"Documentos/informe.txt"_s, 12800);
    tree.file(u"Documentos/presupuesto.db"_s, 40960);
    tree.folder(u"Fotos"_s);
    for (int i = 0; i < 4001; ++i)
        tree.file(u"Fotos/IMG_%1.jpg"_s.arg(i, 4, 10, QChar(u'0')), 3000);
    tree.folder(u"Respaldos"_s);
    tree.file(u"Respaldos/base.sql"_s, 2048);
    addFilesOfEveryKind(tree);
    TestSshServer server;
    if (!startFor(shot, server, tree))
        return false;
    // Every listing of the folder answers late: its walk reads "calculando…" while it waits, and again when
    // it gives up on the time limit.
    if (!addFault(shot, server, {u"opendir"_s, tree.path(u"Respaldos"_s), u"hold"_s, 60, 0}))
        return false;

    const auto app = openBrowser(configFor(server, tree.path()));
    if (!app)
        return missed(shot, u"the browser did not show a listing"_s);
    const auto totalsIn = [&app] {
        return sizeLabelOf(*app, u"Documentos"_s) == u"52.5 KB"_s && sizeLabelOf(*app, u"Fotos"_s).endsWith(u'+');
    };
    if (!waitUntil(app->root().browserScreen()->entries(), &QAbstractItemModel::dataChanged, totalsIn)) {
        return missed(shot, u"the folder totals did not come: %1, %2"_s.arg(sizeLabelOf(*app, u"Documentos"_s),
                                                                              sizeLabelOf(*app, u"Fotos"_s)));
    }
    if (sizeLabelOf(*app, u"Respaldos"_s) != u"calculando…"_s)
        return missed(shot, u"the held folder reads "_s + sizeLabelOf(*app, u"Respaldos"_s));
    return shot.save(*app);
}

// The listing rows of the tree's top folder as the cache keeps them.
QList<CachedEntry> cachedRowsOf(const RemoteTree &tree)
{
    QList<CachedEntry> rows;
    const QFileInfoList entries =
        QDir(tree.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo &entry : entries)
        rows.append({entry.fileName(), entry.isDir(), entry.size()});
    return rows;
}

// The cached listing, with the bar under the app bar while the fresh one is on its way.
bool browserRefreshing(const Shot &shot)
{
    RemoteTree tree;
    tree.folder(u"Documentos"_s);
    tree.file(u"Documentos/informe.txt"_s, 12800);
    tree.folder(u"Música"_s);
    tree.file(u"Música/tema.flac"_s, 3145728);
    addFilesOfEveryKind(tree);
    TestSshServer server;
    if (!startFor(shot, server, tree))
        return false;
    seedListing(cacheKey(server, tree.path()), cachedRowsOf(tree));
    seedFolderSize(cacheKey(server, tree.path(u"Documentos"_s)), 12800);
    seedFolderSize(cacheKey(server, tree.path(u"Música"_s)), 3145728);
    // The fresh listing answers late: the cached one shows with the bar until it comes or gives up.
    if (!addFault(shot, server, {u"opendir"_s, tree.path(), u"hold"_s, 60, 0}))
        return false;

    const auto app = openApp(configFor(server, tree.path()));
    if (!app->waitForRoute(RootState::Route::Browsing))
        return missed(shot, u"the browser did not open"_s);
    BrowserScreen *screen = app->root().browserScreen();
    if (!waitUntil(screen, &BrowserScreen::changed, [screen] { return screen->refreshBarShown(); }))
        return missed(shot, u"the cached listing did not show with the refresh bar"_s);
    const QQuickItem *bar = app->visibleItem(u"refreshBar"_s);
    if (!bar || bar->childItems().isEmpty())
        return missed(shot, u"no refresh bar under the app bar"_s);
    // The running segment starts left of the bar: wait until it is well inside.
    const QQuickItem *segment = bar->childItems().constFirst();
    if (!waitUntil(segment, &QQuickItem::xChanged, [bar, segment] { return segment->x() >= bar->width() / 3; }))
        return missed(shot, u"the refresh bar does not run"_s);
    return shot.save(*app);
}

bool browserEmpty(const Shot &shot)
{
    RemoteTree tree;
    TestSshServer server;
    if (!startFor(shot, server, tree))
        return false;
    const auto app = openBrowser(configFor(server, tree.path()));
    if (!app || !app->visibleItem(u"emptyText"_s))
        return missed(shot, u"the empty folder did not show"_s);
    return shot.save(*app);
}

// A refused folder with nothing cached: the message and "Reintentar".
bool browserError(const Shot &shot)
{
    RemoteTree tree;
    tree.file(u"secreto.txt"_s, 10);
    TestSshServer server;
    if (!startFor(shot, server, tree))
        return false;
    if (!addFault(shot, server, {u"opendir"_s, tree.path(), u"refuse"_s, 0, 0}))
        return false;
    const auto app = openBrowser(configFor(server, tree.path()));
    if (!app || !app->visibleItem(u"errorText"_s) || !app->visibleItem(u"retryButton"_s))
        return missed(shot, u"the failure did not show"_s);
    return shot.save(*app);
}

// A server whose host key is not the remembered one: the refusal with both fingerprints and the way past it.
bool browserHostKey(const Shot &shot)
{
    RemoteTree tree;
    TestSshServer server;
    if (!startFor(shot, server, tree))
        return false;
    KeychainStore &store = freshStore();
    testing::await(configFor(server, tree.path()).save(store));
    testing::await(store.write(hostKeyStoreKey(server.host(), server.port()),
                               u"SHA256:Xq3m0Jd8wG1RrYc7T2pVnE5kLzA9bHfUoI4sNyQeM6w"_s));
    AppHarness app(store);
    if (!app.waitForRoute(RootState::Route::Browsing) || !waitUntilIdle(app.root().browserScreen())
        || !app.visibleItem(u"trustNewKeyButton"_s))
        return missed(shot, u"the refusal did not show"_s);
    return shot.save(app);
}

// A file's options in the sheet that rises from the bottom, over the listing.
bool browserOptions(const Shot &shot)
{
    RemoteTree tree;
    addFilesOfEveryKind(tree);
    TestSshServer server;
    if (!startFor(shot, server, tree))
        return false;
    const auto app = openBrowser(configFor(server, tree.path()));
    if (!app)
        return missed(shot, u"the browser did not show a listing"_s);
    app->click(u"entry:fuentes.zip"_s, Qt::RightButton);
    QQuickItem *sheet = app->visibleItem(u"downloadOption"_s);
    if (!sheet)
        return missed(shot, u"the options sheet did not open"_s);
    // The sheet slides in: wait until it has come to rest.
    const auto settled = [&] { return evaluateOn(sheet, u"sheet.position"_s).toDouble() >= 1.0; };
    if (!waitUntil(app->window(), &QQuickWindow::frameSwapped, settled))
        return missed(shot, u"the options sheet did not settle"_s);
    return shot.save(*app);
}

// A message at the bottom of the window: a file of a kind that cannot show.
bool browserMessage(const Shot &shot)
{
    RemoteTree tree;
    addFilesOfEveryKind(tree);
    TestSshServer server;
    if (!startFor(shot, server, tree))
        return false;
    const auto app = openBrowser(configFor(server, tree.path()));
    if (!app)
        return missed(shot, u"the browser did not show a listing"_s);
    app->click(u"entry:fuentes.zip"_s);
    if (!app->visibleItem(u"snackBar"_s))
        return missed(shot, u"no message showed"_s);
    return shot.save(*app);
}

// Two downloads running above the listing: one a third of its listed size in, with its speed and time left, and
// one listed without a size, whose bar runs to and fro. Their progress is told as the service would tell it.
bool browserDownloads(const Shot &shot)
{
    RemoteTree tree;
    addFilesOfEveryKind(tree);
    TestSshServer server;
    if (!startFor(shot, server, tree))
        return false;
    const auto app = openBrowser(configFor(server, tree.path()));
    if (!app)
        return missed(shot, u"the browser did not show a listing"_s);
    Downloads &downloads = Downloads::instance();
    const Downloads::Started video = downloads.begin(u"vacaciones 2024.mp4"_s, qint64(150) << 20);
    const Downloads::Started backup = downloads.begin(u"respaldo.tar"_s, 0);
    downloads.advance(video.id, qint64(25) << 20);
    downloads.advance(backup.id, qint64(7) << 20);
    // A second later, so that the speed shows.
    QEventLoop later;
    QTimer::singleShot(1000, &later, &QEventLoop::quit);
    later.exec();
    downloads.advance(video.id, qint64(50) << 20);
    downloads.advance(backup.id, qint64(12) << 20);
    if (!app->visibleItem(u"downloadProgress:respaldo.tar"_s))
        return missed(shot, u"the download rows did not show"_s);
    const bool saved = shot.save(*app);
    downloads.end(video.id);
    downloads.end(backup.id);
    return saved;
}

// Opens the file's viewer from the listing and waits until its load has settled.
bool openViewer(const Shot &shot, const RemoteTree &tree, const QString &file,
                const std::function<bool(AppHarness &)> &ready = {})
{
    TestSshServer server;
    if (!startFor(shot, server, tree))
        return false;
    const auto app = openBrowser(configFor(server, tree.path()));
    if (!app)
        return missed(shot, u"the browser did not show a listing"_s);
    app->click(u"entry:"_s + file);
    QQuickItem *stack = navigation(*app);
    auto *viewer = qobject_cast<ViewerScreen *>(evaluateOn(stack, u"currentItem.screen"_s).value<QObject *>());
    if (!viewer)
        return missed(shot, u"no viewer opened for "_s + file);
    if (!waitUntil(viewer, &ViewerScreen::statusChanged,
                   [viewer] { return viewer->status() != ViewerScreen::Status::Loading; }))
        return missed(shot, u"the viewer's load did not end"_s);
    if (ready && !waitUntil(app->window(), &QQuickWindow::frameSwapped, [&] { return ready(*app); }))
        return missed(shot, u"the viewer's content did not show"_s);
    return shot.save(*app);
}

// A server log with long lines that wrap, and a word or two outside ASCII.
QByteArray sampleLog()
{
    QByteArray log;
    const char *levels[] = {"INFO", "INFO", "WARN", "INFO", "ERROR"};
    for (int i = 0; i < 400; ++i) {
        log += QStringLiteral("2026-12-16 09:%1:%2 %3 [worker-%4] petición /api/archivos?página=%5 atendida en %6 ms")
                   .arg(i / 60 % 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'))
                   .arg(QString::fromLatin1(levels[i % 5])).arg(i % 4).arg(i).arg(17 + i * 7 % 300)
                   .toUtf8();
        if (i % 9 == 0)
            log += " — la respuesta fue más larga de lo habitual, así que la línea sigue y sigue hasta que no cabe "
                   "en la ventana y se parte en varias";
        log += '\n';
    }
    return log;
}

bool textViewer(const Shot &shot)
{
    RemoteTree tree;
    tree.file(u"servidor.log"_s, sampleLog());
    return openViewer(shot, tree, u"servidor.log"_s);
}

// A quiet WAV track of 3 min 25 s: 8 kHz, mono, 8-bit, every sample at the midpoint.
QByteArray quietTrack()
{
    const quint32 rate = 8000;
    const quint32 samples = rate * 205;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << rate << rate << quint16(1) << quint16(8);
    out.writeRawData("data", 4);
    out << samples;
    wav.append(QByteArray(samples, char(0x80)));
    return wav;
}

// The audio player on a track, paused at the start, its length known.
bool audioPlayer(const Shot &shot)
{
    RemoteTree tree;
    tree.file(u"entrevista.wav"_s, quietTrack());
    return openViewer(shot, tree, u"entrevista.wav"_s,
                      [](AppHarness &app) { return app.text(u"durationText"_s) == u"03:25"_s; });
}

// A picture drawn here: a sunset over the sea, wider than the window so that it shows fitted.
QByteArray samplePicture()
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 620);
    sky.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
    sky.setColorAt(1, QColor(0xff, 0x8c, 0x42));
    painter.fillRect(0, 0, 1600, 620, sky);
    painter.setBrush(QColor(0xff, 0xd1, 0x66));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(800, 600), 120, 120);
    QLinearGradient sea(0, 620, 0, 1000);
    sea.setColorAt(0, QColor(0x0e, 0x4d, 0x64));
    sea.setColorAt(1, QColor(0x05, 0x1e, 0x2a));
    painter.fillRect(0, 620, 1600, 380, sea);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

bool imageViewer(const Shot &shot)
{
    RemoteTree tree;
    tree.file(u"atardecer.jpg"_s, samplePicture());
    return openViewer(shot, tree, u"atardecer.jpg"_s);
}

// A script with three tables, run into a database of its own.
QByteArray sampleScript()
{
    QByteArray sql = "CREATE TABLE clientes (id INTEGER PRIMARY KEY, nombre TEXT, ciudad TEXT, alta TEXT, saldo REAL, "
                     "notas TEXT, foto BLOB);\n"
                     "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente INTEGER, total REAL);\n"
                     "CREATE TABLE productos (codigo TEXT, precio REAL);\n";
    const char *names[] = {"Ana Martínez", "Bruno Díaz", "Carla Gómez", "Diego Ruiz", "Elena Sánchez",
                           "Fabián Torres", "Gloria Navarro", "Héctor Molina"};
    const char *cities[] = {"Madrid", "Sevilla", "Valencia", "Bilbao"};
    for (int i = 0; i < 40; ++i) {
        sql += QStringLiteral("INSERT INTO clientes VALUES (%1, '%2', '%3', '2026-%4-%5', %6, %7, %8);\n")
                   .arg(i + 1).arg(QString::fromUtf8(names[i % 8])).arg(QString::fromLatin1(cities[i % 4]))
                   .arg(i % 12 + 1, 2, 10, QChar(u'0')).arg(i % 28 + 1, 2, 10, QChar(u'0'))
                   .arg(QString::number(1200.5 + i * 37.25, 'f', 2))
                   .arg(i % 3 == 0 ? u"NULL"_s : u"'cliente habitual'"_s)
                   .arg(i % 4 == 0 ? u"X'89504E'"_s : u"NULL"_s)
                   .toUtf8();
    }
    return sql;
}

bool databaseViewer(const Shot &shot)
{
    RemoteTree tree;
    tree.file(u"tienda.sql"_s, sampleScript());
    return openViewer(shot, tree, u"tienda.sql"_s);
}

// The longest a shot may take; its own waits are shorter, so this only ends the waits that have no bound
// of their own, such as storing the settings in a keyring that waits for someone to unlock it.
constexpr auto shotLimit = std::chrono::minutes(3);

// A shot that throws (settings that cannot be stored, a cache that cannot be read) is one not taken. One that
// outlasts its limit ends the program at once, since whatever holds it cannot be unwound from here.
bool tryShot(const Shot &shot, bool (*take)(const Shot &))
{
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&shot] {
        missed(shot, u"not reached within %1 minutes"_s.arg(shotLimit.count()));
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    });
    limit.start(shotLimit);
    try {
        return take(shot);
    } catch (const std::exception &failure) {
        return missed(shot, QString::fromUtf8(failure.what()));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    keepPlayerOffProxies();
    QApplication application(argc, argv);
    setUpAppStyle();
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"screenshots"_s);
    if (!QDir().mkpath(folder.path())) {
        qWarning("could not make the folder %s", qPrintable(folder.path()));
        return EXIT_FAILURE;
    }
    const QList<std::pair<QString, bool (*)(const Shot &)>> shots{
        {u"settings-first-run"_s, firstRunForm}, {u"settings-messages"_s, formWithMessages},
        {u"browser-listing"_s, browserListing},  {u"browser-refreshing"_s, browserRefreshing},
        {u"browser-empty"_s, browserEmpty},      {u"browser-error"_s, browserError},
        {u"browser-options"_s, browserOptions},  {u"browser-message"_s, browserMessage},
        {u"text-viewer"_s, textViewer},          {u"image-viewer"_s, imageViewer},
        {u"database-viewer"_s, databaseViewer},  {u"browser-host-key"_s, browserHostKey},
        {u"audio-player"_s, audioPlayer},        {u"browser-downloads"_s, browserDownloads},
    };
    // Shots named after the folder, or every one; each is tried, so that one that cannot be reached does not hide
    // the others.
    QStringList wanted;
    for (int i = 2; i < argc; ++i)
        wanted.append(QString::fromLocal8Bit(argv[i]));
    bool allTaken = true;
    for (const auto &[name, take] : shots) {
        if (wanted.isEmpty() || wanted.contains(name))
            allTaken = tryShot(Shot{folder, name}, take) && allTaken;
    }
    return allTaken ? EXIT_SUCCESS : EXIT_FAILURE;
}
