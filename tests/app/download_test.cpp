#include "browser_fixture.h"
#include "save_dialog_user.h"

#include "app/browser/snack_bar.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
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

} // namespace

class DownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        useFreshCacheFolder();
        QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    }

    void clickOpensViewerOrSaysKindCannotShow();
    void messagesQueueOneAfterAnother();
    void downloadOutcomes_data();
    void downloadOutcomes();
    void sizeLimitIsTheListedSize_data();
    void sizeLimitIsTheListedSize();
    void fileListedWithoutSizeIsRefusedAtRead();
    void leavingTheFolderDropsTheOutcomeOnly();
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

QTEST_MAIN(DownloadTest)
#include "download_test.moc"
