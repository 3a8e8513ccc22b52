#include "browser_fixture.h"
#include "host_process.h"
#include "save_dialog_user.h"

#include "app/browser/download_folder.h"
#include "app/browser/downloads.h"
#include "app/browser/snack_bar.h"
#include "app/browser/transfer_rate.h"

#include <QAccessible>
#include <QDir>
#include <QLockFile>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// Files from the browser's rows: what a click opens, the options sheet, and downloads through the real save dialog
// (the test stands in for the user), with their snack-bar messages.

namespace {

// Every message the snack bar shows, in order; an empty one when it shows none.
class MessageLog : public QObject
{
public:
    MessageLog()
    {
        // Whatever earlier tests left queued goes first.
        while (!SnackBar::instance().message().isEmpty())
            SnackBar::instance().dismiss();
        connect(&SnackBar::instance(), &SnackBar::messageChanged, this,
                [this] { m_shown.append(SnackBar::instance().message()); });
    }
    const QStringList &shown() const { return m_shown; }
    // The messages alone, without the clearings between them: a message goes by itself after a few seconds.
    QStringList messages() const
    {
        QStringList texts = m_shown;
        texts.removeAll(QString());
        return texts;
    }
    // Until the message has shown; false when it did not within 30 seconds of the last change.
    bool waitFor(const QString &message)
    {
        return waitUntil(&SnackBar::instance(), &SnackBar::messageChanged,
                         [&] { return m_shown.contains(message); });
    }

private:
    QStringList m_shown;
};

// Right-clicks the file's row and chooses "Descargar" in the sheet.
bool chooseDownload(AppHarness &app, const QString &name)
{
    app.click(u"entry:"_s + name, Qt::RightButton);
    QQuickItem *option = app.visibleItem(u"downloadOption"_s);
    if (!option)
        return false;
    if (!waitUntil(option, &QQuickItem::visibleChanged, [&] { return option->isVisible(); }))
        return false;
    app.click(u"downloadOption"_s);
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file of `size` bytes that takes no room: the server reads it as zeros.
void sparseFile(const RemoteTree &tree, const QString &name, qint64 size)
{
    QFile file(tree.path(name));
    if (file.open(QIODevice::WriteOnly))
        file.resize(size);
}

// The downloads waiting in this run's temporary folder.
QStringList waitingDownloads()
{
    return QDir(DownloadFolder::instance().path()).entryList(QDir::Files);
}

QQuickItem *progressBarOf(AppHarness &app, const QString &name)
{
    return app.visibleItem(u"downloadProgress:"_s + name);
}

// What a screen reader is told of the item: its role and, for a progress bar, its value.
struct Announced
{
    QAccessible::Role role;
    double value;
};
Announced announced(QQuickItem *item)
{
    QAccessible::setActive(true);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    if (!accessible)
        return {QAccessible::NoRole, -1};
    QAccessibleValueInterface *value = accessible->valueInterface();
    return {accessible->role(), value ? value->currentValue().toDouble() : -1};
}

// A lock file as a run that has ended left it: the format QLockFile writes, with the number of a process gone.
QByteArray lockOfEndedRun()
{
    QTemporaryDir scratch;
    QLockFile lock(scratch.filePath(u"probe.lock"_s));
    if (!lock.tryLock(0))
        return {};
    QFile written(scratch.filePath(u"probe.lock"_s));
    if (!written.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = written.readAll().split('\n');
    HostProcess ended;
    ended.start(u"sh"_s, {u"-c"_s, u"echo $$"_s});
    if (!ended.waitForFinished(30000))
        return {};
    lines[0] = ended.readAllStandardOutput().trimmed();
    return lines.join('\n');
}

// A download folder as another run leaves it, with a file in it; `lock` is its lock file's content, none for a
// run that crashed before taking its lock.
QString otherRunsFolder(const QByteArray &lock)
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QTemporaryDir folder(root + u'/' + DownloadFolder::namePrefix() + u"XXXXXX"_s);
    folder.setAutoRemove(false);
    QFile part(folder.filePath(u"descarga-1.part"_s));
    if (part.open(QIODevice::WriteOnly))
        part.write("a medias");
    if (!lock.isEmpty()) {
        QFile lockFile(folder.filePath(u".lock"_s));
        if (lockFile.open(QIODevice::WriteOnly))
            lockFile.write(lock);
    }
    return folder.path();
}

} // namespace

class DownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        useFreshCacheFolder();
        QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
        // A test that failed midway may have left its rows.
        while (Downloads::instance().count() > 0)
            Downloads::instance().cancel(0);
    }

    void clickOpensViewerOrSaysKindCannotShow();
    void messagesQueueOneAfterAnother();
    void downloadOutcomes_data();
    void downloadOutcomes();
    void sizeLimitIsTheListedSize_data();
    void sizeLimitIsTheListedSize();
    void fileListedWithoutSizeIsRefusedAtRead();
    void leavingTheFolderDropsTheOutcomeOnly();
    void cancelledDownloadLeavesNoFile();
    void rowsOfTwoDownloadsAtOnce();
    void rowShowsHowFar();
    void speedAndTimeLeft_data();
    void speedAndTimeLeft();
    void leftoversOfEndedRunsGo();
};

void DownloadTest::clickOpensViewerOrSaysKindCannotShow()
{
    RemoteTree tree;
    tree.folder(u"carpeta"_s);
    tree.file(u"notas.txt"_s, "hola");
    tree.file(u"programa.exe"_s, "MZ");
    tree.file(u"tema.mp3"_s, "ID3");
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    MessageLog log;

    app->click(u"entry:programa.exe"_s);
    QCOMPARE(log.shown(), QStringList{u"Este tipo de archivo no se puede previsualizar todavía"_s});
    QCOMPARE(stackDepth(*app), 1);
    app->click(u"entry:tema.mp3"_s);
    QCOMPARE(stackDepth(*app), 2);
    QVERIFY(app->visibleItem(u"audioPlayerPage"_s));
    QCOMPARE(app->text(u"viewerTitle"_s), u"tema.mp3"_s);
    app->pressKey(Qt::Key_Escape);
    QCOMPARE(stackDepth(*app), 1);
    // A folder has no options.
    app->click(u"entry:carpeta"_s, Qt::RightButton);
    QVERIFY(!app->visibleItem(u"downloadOption"_s));

    app->click(u"entry:notas.txt"_s);
    QCOMPARE(stackDepth(*app), 2);
    QVERIFY(app->visibleItem(u"textViewerPage"_s));
    QCOMPARE(app->text(u"viewerTitle"_s), u"notas.txt"_s);
    app->pressKey(Qt::Key_Escape);
    QCOMPARE(stackDepth(*app), 1);

    // A kind that cannot show still offers its download, from the mouse or from the keyboard.
    app->click(u"entry:programa.exe"_s, Qt::RightButton);
    QQuickItem *option = app->visibleItem(u"downloadOption"_s);
    QVERIFY(option);
    app->pressKey(Qt::Key_Escape);
    QVERIFY(waitUntil(option, &QQuickItem::visibleChanged, [&] { return !option->isVisible(); }));
    app->pressKey(Qt::Key_Menu);
    QVERIFY(app->visibleItem(u"downloadOption"_s));
    QCOMPARE(log.messages().size(), 1); // closing the sheet chose nothing
}

void DownloadTest::messagesQueueOneAfterAnother()
{
    RemoteTree tree;
    tree.file(u"a.exe"_s, "a");
    tree.file(u"b.exe"_s, "b");
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    MessageLog log;
    const QString cannotShow = u"Este tipo de archivo no se puede previsualizar todavía"_s;

    app->click(u"entry:a.exe"_s);
    app->click(u"entry:b.exe"_s);
    QCOMPARE(app->text(u"snackBarText"_s), cannotShow);
    // The second waits for the first to go, then has its own time, then the bar empties.
    QVERIFY(waitUntil(&SnackBar::instance(), &SnackBar::messageChanged, [&] { return log.shown().size() == 3; }));
    QCOMPARE(log.shown(), (QStringList{cannotShow, cannotShow, QString()}));
    QVERIFY(!app->visibleItem(u"snackBar"_s));

    // A click on the bar puts a message away at once.
    app->click(u"entry:a.exe"_s);
    app->click(u"snackBar"_s);
    QCOMPARE(log.shown().last(), QString());
}

void DownloadTest::downloadOutcomes_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("saved") << u"saved"_s;
    QTest::newRow("cancelled") << u"cancelled"_s;
    QTest::newRow("write fails") << u"write fails"_s;
    QTest::newRow("read fails") << u"read fails"_s;
}

void DownloadTest::downloadOutcomes()
{
    QFETCH(QString, outcome);
    RemoteTree tree;
    const QByteArray bytes = QByteArray(3 << 20, 'd') + "fin";
    tree.file(u"datos.bin"_s, bytes);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    QTemporaryDir saveFolder;
    MessageLog log;
    SaveDialogUser user;
    if (outcome == u"read fails")
        QVERIFY(QFile::remove(tree.path(u"datos.bin"_s)));

    QVERIFY(chooseDownload(*app, u"datos.bin"_s));
    QCOMPARE(log.shown().value(0), u"Descargando datos.bin…"_s);
    app->click(u"snackBar"_s); // put away, so that the outcome shows as soon as it comes
    const QString target = saveFolder.filePath(u"guardado.bin"_s);
    if (outcome == u"saved") {
        QVERIFY(user.dialog());
        QCOMPARE(SaveDialogUser::suggestedName(user.dialog()), u"datos.bin"_s);
        QVERIFY(user.choose(target));
        QVERIFY(log.waitFor(u"datos.bin descargado"_s));
        QCOMPARE(readFile(target), bytes);
    } else if (outcome == u"cancelled") {
        QVERIFY(user.cancel());
        QVERIFY(log.waitFor(u"Descarga cancelada"_s));
    } else if (outcome == u"write fails") {
        QFile blocker(target);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(user.choose(target + u"/dentro.bin"_s));
        QVERIFY(waitUntil(&SnackBar::instance(), &SnackBar::messageChanged, [&] { return log.shown().size() > 2; }));
        QVERIFY2(log.shown().at(2).startsWith(u"No se pudo descargar: "_s), qPrintable(log.shown().at(2)));
        QCOMPARE(readFile(target), QByteArray());
    } else {
        QVERIFY(waitUntil(&SnackBar::instance(), &SnackBar::messageChanged, [&] { return log.shown().size() > 2; }));
        QVERIFY2(log.shown().at(2).startsWith(u"No se pudo descargar: "_s), qPrintable(log.shown().at(2)));
        QVERIFY(!user.dialog() || !user.dialog()->isVisible());
    }
    QCOMPARE(log.shown().at(0), u"Descargando datos.bin…"_s);
    // Saved, cancelled or failed, nothing of it stays in the temporary folder, and its row has gone.
    QCOMPARE(waitingDownloads(), QStringList());
    QCOMPARE(Downloads::instance().count(), 0);
    // Nothing else changed on the screen.
    QCOMPARE(shownNames(app->root().browserScreen()), QStringList{u"datos.bin"_s});
}

void DownloadTest::sizeLimitIsTheListedSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("refused");
    QTest::newRow("exactly 200 MiB") << qint64(209715200) << false;
    QTest::newRow("one byte more") << qint64(209715201) << true;
}

void DownloadTest::sizeLimitIsTheListedSize()
{
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    RemoteTree tree;
    sparseFile(tree, u"grande.iso"_s, size);
    // The fixture server counts requests; OpenSSH's own server sends 200 MiB well within the time one read may take.
    TestSshServer server;
    QVERIFY2(startServer(server, refused ? ServerKind::AsyncSsh : ServerKind::OpenSsh, tree.path()),
             qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()), largeTransferTimeLimit);
    QVERIFY(app);
    MessageLog log;
    SaveDialogUser user;

    QVERIFY(chooseDownload(*app, u"grande.iso"_s));
    if (refused) {
        QCOMPARE(log.shown(), QStringList{u"Muy grande para descargar (200.00 MB)"_s});
        QCOMPARE(server.requestCount(u"open"_s), 0);
        return;
    }
    QCOMPARE(log.shown(), QStringList{u"Descargando grande.iso…"_s});
    app->click(u"snackBar"_s);
    // 200 MiB read and written out under a sanitizer on a loaded machine may take longer than the dialog's wait:
    // the row goes when the bytes are all in, and the dialog asks right after.
    QSignalSpy rowGone(&Downloads::instance(), &Downloads::countChanged);
    QVERIFY(Downloads::instance().count() == 0 || rowGone.wait(int(largeTransferTimeLimit.count()) * 5000));
    QVERIFY(user.cancel());
    QVERIFY(log.waitFor(u"Descarga cancelada"_s));
}

// Nothing in the listing to check, so the size the server reports once the file is open refuses it, before a byte
// is read and before the save dialog asks for a place.
void DownloadTest::fileListedWithoutSizeIsRefusedAtRead()
{
    RemoteTree tree;
    sparseFile(tree, u"grande.iso"_s, 209715201);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    QVERIFY(server.addFault({u"readdir"_s, tree.path(), u"nosize"_s, 0, 0}));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    MessageLog log;
    SaveDialogUser user;

    QVERIFY(chooseDownload(*app, u"grande.iso"_s));
    app->click(u"snackBar"_s);
    QVERIFY(log.waitFor(u"Muy grande para descargar (200.00 MB)"_s));
    QCOMPARE(log.shown().first(), u"Descargando grande.iso…"_s);
    QCOMPARE(log.shown().last(), u"Muy grande para descargar (200.00 MB)"_s);
    QVERIFY(!user.dialog());
    QCOMPARE(server.requestCount(u"read"_s), 0);
}

void DownloadTest::leavingTheFolderDropsTheOutcomeOnly()
{
    RemoteTree tree;
    tree.folder(u"sub"_s);
    tree.file(u"sub/lento.bin"_s, "lento");
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    app->click(u"entry:sub"_s);
    QCOMPARE(stackDepth(*app), 2);
    auto *folder = qobject_cast<BrowserScreen *>(
        evaluateOn(app->item(u"navigation"_s), u"currentItem.screen"_s).value<QObject *>());
    QVERIFY(folder);
    QVERIFY(waitUntilIdle(folder));
    QVERIFY(server.addFault({u"open"_s, tree.path(u"sub/lento.bin"_s), u"hold"_s, 1, 1}));
    MessageLog log;
    SaveDialogUser user;

    QVERIFY(chooseDownload(*app, u"lento.bin"_s));
    app->pressKey(Qt::Key_Backspace);
    QCOMPARE(stackDepth(*app), 1);
    // The dialog still opens and the file is saved; only the closing message is gone with the screen.
    QTemporaryDir saveFolder;
    QVERIFY(user.choose(saveFolder.filePath(u"lento.bin"_s)));
    QVERIFY(waitUntil(&SnackBar::instance(), &SnackBar::messageChanged, [&] { return log.shown().size() == 2; }));
    QCOMPARE(log.shown(), (QStringList{u"Descargando lento.bin…"_s, QString()}));
    QCOMPARE(readFile(saveFolder.filePath(u"lento.bin"_s)), QByteArray("lento"));
}


// Cancelled from its row while the server still holds the file back: no save dialog, no failure, no file anywhere.
// The fault holds each read a while, so that the row is there to press whether the bytes stream or come at once.
void DownloadTest::cancelledDownloadLeavesNoFile()
{
    RemoteTree tree;
    tree.file(u"pesado.bin"_s, QByteArray(512 << 10, 'p'));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    QVERIFY(server.addFault({u"read"_s, tree.path(u"pesado.bin"_s), u"hold"_s, 3, 0}));
    MessageLog log;
    SaveDialogUser user;

    QVERIFY(chooseDownload(*app, u"pesado.bin"_s));
    app->click(u"snackBar"_s);
    QVERIFY(progressBarOf(*app, u"pesado.bin"_s));
    QVERIFY(server.waitForRequests(u"read"_s, 1));
    app->click(u"downloadCancel:pesado.bin"_s);
    // The row goes at once; the message follows once the download has stopped.
    QVERIFY(!progressBarOf(*app, u"pesado.bin"_s));
    QVERIFY(log.waitFor(u"Descarga cancelada"_s));
    QCOMPARE(log.messages(), (QStringList{u"Descargando pesado.bin…"_s, u"Descarga cancelada"_s}));
    QVERIFY(!user.dialog() || !user.dialog()->isVisible());
    QCOMPARE(waitingDownloads(), QStringList());
}

// Two downloads at once through the real view: a row each with its progress bar, and "Cancelar" on one stops that
// one only; the other goes on to its save dialog.
void DownloadTest::rowsOfTwoDownloadsAtOnce()
{
    RemoteTree tree;
    tree.file(u"uno.bin"_s, QByteArray(1 << 20, '1'));
    tree.file(u"dos.bin"_s, QByteArray(1 << 20, '2'));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    QVERIFY(server.addFault({u"open"_s, tree.path(u"uno.bin"_s), u"hold"_s, 4, 1}));
    QVERIFY(server.addFault({u"open"_s, tree.path(u"dos.bin"_s), u"hold"_s, 4, 1}));
    MessageLog log;
    SaveDialogUser user;

    QVERIFY(chooseDownload(*app, u"uno.bin"_s));
    QVERIFY(chooseDownload(*app, u"dos.bin"_s));
    QCOMPARE(Downloads::instance().count(), 2);
    for (const QString &name : {u"uno.bin"_s, u"dos.bin"_s}) {
        QQuickItem *bar = progressBarOf(*app, name);
        QVERIFY2(bar, qPrintable(name));
        QCOMPARE(bar->property("value").toDouble(), 0.0);
        QCOMPARE(bar->property("indeterminate").toBool(), false);
        QCOMPARE(announced(bar).role, QAccessible::ProgressBar);
        QVERIFY(app->visibleItem(u"downloadCancel:"_s + name));
    }
    QCOMPARE(evaluateOn(app->item(u"downloadCancel:uno.bin"_s), u"Accessible.name"_s).toString(),
             u"Cancelar la descarga de uno.bin"_s);

    QQuickItem *first = app->visibleItem(u"downloadCancel:uno.bin"_s);
    QQuickItem *second = app->visibleItem(u"downloadCancel:dos.bin"_s);
    QVERIFY(waitUntil(app->window(), &QQuickWindow::frameSwapped,
                      [&] { return second->mapToScene({}).y() >= first->mapToScene({}).y() + first->height(); }));
    app->click(u"downloadCancel:uno.bin"_s);
    QVERIFY(!progressBarOf(*app, u"uno.bin"_s));
    QVERIFY(progressBarOf(*app, u"dos.bin"_s));

    QTemporaryDir saveFolder;
    QVERIFY(user.dialog());
    QCOMPARE(SaveDialogUser::suggestedName(user.dialog()), u"dos.bin"_s);
    QVERIFY(user.choose(saveFolder.filePath(u"dos.bin"_s)));
    QVERIFY(log.waitFor(u"dos.bin descargado"_s));
    QVERIFY(log.waitFor(u"Descarga cancelada"_s));
    QCOMPARE(readFile(saveFolder.filePath(u"dos.bin"_s)), QByteArray(1 << 20, '2'));
    for (const QString &message : log.messages())
        QVERIFY2(!message.startsWith(u"No se pudo"_s), qPrintable(message));
    QCOMPARE(Downloads::instance().count(), 0);
    QCOMPARE(waitingDownloads(), QStringList());
}

// What a row shows as its download reports progress, through the real view: the bar's value of the listed size,
// told to a screen reader too, and the bar running to and fro for a file listed without a size.
void DownloadTest::rowShowsHowFar()
{
    RemoteTree tree;
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    Downloads &downloads = Downloads::instance();

    const Downloads::Started sized = downloads.begin(u"informe.pdf"_s, 4 << 20);
    const Downloads::Started unsized = downloads.begin(u"sin tamaño.bin"_s, 0);
    downloads.advance(sized.id, 1 << 20);
    downloads.advance(unsized.id, 3 << 20);

    QQuickItem *bar = progressBarOf(*app, u"informe.pdf"_s);
    QVERIFY(bar);
    QCOMPARE(bar->property("value").toDouble(), 0.25);
    QCOMPARE(announced(bar).value, 0.25);
    QVERIFY2(app->text(u"downloadDetail:informe.pdf"_s).startsWith(u"1.00 MB de 4.00 MB"_s),
             qPrintable(app->text(u"downloadDetail:informe.pdf"_s)));
    QQuickItem *unknown = progressBarOf(*app, u"sin tamaño.bin"_s);
    QVERIFY(unknown);
    QCOMPARE(unknown->property("indeterminate").toBool(), true);
    QVERIFY2(app->text(u"downloadDetail:sin tamaño.bin"_s).startsWith(u"3.00 MB"_s),
             qPrintable(app->text(u"downloadDetail:sin tamaño.bin"_s)));

    // "Cancelar" stops that download's token only. The rows are laid out one under the other with the next frame.
    QQuickItem *cancel = app->visibleItem(u"downloadCancel:informe.pdf"_s);
    QQuickItem *otherCancel = app->visibleItem(u"downloadCancel:sin tamaño.bin"_s);
    QVERIFY(cancel && otherCancel);
    const auto laidOut = [&] { return otherCancel->mapToScene({}).y() >= cancel->mapToScene({}).y() + cancel->height(); };
    QVERIFY(waitUntil(app->window(), &QQuickWindow::frameSwapped, laidOut));
    app->click(u"downloadCancel:informe.pdf"_s);
    QVERIFY(sized.cancel.stop_requested());
    QVERIFY(!unsized.cancel.stop_requested());
    QVERIFY(!progressBarOf(*app, u"informe.pdf"_s));
    downloads.end(unsized.id);
    QCOMPARE(downloads.count(), 0);
    QVERIFY(!app->visibleItem(u"downloadsPanel"_s));
}

void DownloadTest::speedAndTimeLeft_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<qint64>>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("left");
    QTest::newRow("one report") << QList<qint64>{0} << QList<qint64>{0} << qint64(100) << -1.0 << QString();
    QTest::newRow("steady") << QList<qint64>{0, 1000, 2000} << QList<qint64>{0, 1000, 2000} << qint64(12000)
                            << 1000.0 << u"quedan 10 s"_s;
    // Only the last few seconds count: a fast start long ago does not hide a slow link now.
    QTest::newRow("slowed down") << QList<qint64>{0, 1000, 5000, 6000, 7000, 8000}
                                 << QList<qint64>{0, 1000000, 1100000, 1100100, 1100200, 1100300}
                                 << qint64(1100300 + 100 * 600) << 100.0 << u"quedan 10 min"_s;
    QTest::newRow("no size listed") << QList<qint64>{0, 500} << QList<qint64>{0, 1000} << qint64(0) << 2000.0
                                    << QString();
    QTest::newRow("hours") << QList<qint64>{0, 1000} << QList<qint64>{0, 1000} << qint64(1000 + 1000 * 4500)
                           << 1000.0 << u"quedan 1 h 15 min"_s;
}

void DownloadTest::speedAndTimeLeft()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QList<qint64>, received);
    QFETCH(qint64, total);
    QFETCH(double, speed);
    QFETCH(QString, left);
    TransferRate rate;
    for (qsizetype i = 0; i < times.size(); ++i)
        rate.add(times.at(i), received.at(i));
    QCOMPARE(rate.bytesPerSecond().value_or(-1.0), speed);
    const std::optional<qint64> seconds = rate.secondsLeft(total);
    QCOMPARE(seconds ? timeLeftText(*seconds) : QString(), left);
}

// At start the app removes the download folders of runs that ended without removing them (a crash), and leaves
// those of runs still going: its own, and one whose lock is held.
void DownloadTest::leftoversOfEndedRunsGo()
{
    const QString own = DownloadFolder::instance().path();
    QVERIFY(QFileInfo(own).isDir());
    const QByteArray endedLock = lockOfEndedRun();
    QVERIFY(!endedLock.isEmpty());
    const QString crashed = otherRunsFolder(endedLock);
    const QString running = otherRunsFolder({});
    QLockFile runningLock(running + u"/.lock"_s);
    QVERIFY(runningLock.tryLock(0));

    DownloadFolder::removeLeftovers();
    QVERIFY(!QFileInfo::exists(crashed));
    QVERIFY(QFileInfo(running).isDir());
    QVERIFY(QFileInfo(own).isDir());
    runningLock.unlock();
    QVERIFY(QDir(running).removeRecursively());
}

QTEST_MAIN(DownloadTest)
#include "download_test.moc"
