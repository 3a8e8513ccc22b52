#include "browser_fixture.h"

#include "await_task.h"
#include "app/config/config_screen.h"
#include "app/remote/host_key_trust.h"
#include "app/viewers/common/viewer_screen.h"
#include "failure_text.h"
#include "save_dialog_user.h"
#include "temp_folder.h"
#include "host_process.h"
#include "test_keys.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// The password, the key's passphrase, the key file's contents and the remembered host-key fingerprint stay where
// they are (the secure store, the key file): the real app browses a real server, reads a file and opens a database
// viewer, logs in with a key chosen in the form, and the wrong password and a changed host key are met; then the
// cache, every file in the temporary folder and everything the process printed are searched for them.

namespace {

// Everything written to stdout and stderr while it lives, Qt's messages and libraries' own prints included.
class CapturedOutput
{
public:
    explicit CapturedOutput(const QString &file)
        : m_file(file)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_stdout = dup(STDOUT_FILENO);
        m_stderr = dup(STDERR_FILENO);
        if (std::FILE *sink = std::fopen(QFile::encodeName(file).constData(), "w")) {
            dup2(fileno(sink), STDOUT_FILENO);
            dup2(fileno(sink), STDERR_FILENO);
            std::fclose(sink);
        }
        // Through both streams, so that a search of the output can tell that it saw the output.
        qInfo("%s", markers[0]);
        std::fputs(markers[1], stderr);
    }

    static constexpr const char *markers[] = {"output captured through Qt", "output captured on stderr\n"};

    // A test that failed before it took the output still shows it.
    ~CapturedOutput()
    {
        if (m_stdout >= 0)
            take();
    }

    // Ends the capture and gives what was printed; it is shown on stderr too, for whoever reads the test's log.
    QByteArray take()
    {
        restore();
        QFile captured(m_file);
        // Read as text: on Windows the streams write their line ends as "\r\n".
        const QByteArray printed =
            captured.open(QIODevice::ReadOnly | QIODevice::Text) ? captured.readAll() : QByteArray();
        std::fwrite(printed.constData(), 1, std::size_t(printed.size()), stderr);
        return printed;
    }

private:
    void restore()
    {
        if (m_stdout < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_stdout, STDOUT_FILENO);
        dup2(m_stderr, STDERR_FILENO);
        close(m_stdout);
        close(m_stderr);
        m_stdout = m_stderr = -1;
    }

    QString m_file;
    int m_stdout = -1;
    int m_stderr = -1;
};

bool holdsMarkers(const QByteArray &printed)
{
    return printed.contains(CapturedOutput::markers[0]) && printed.contains(CapturedOutput::markers[1]);
}

// The byte forms a secret text could take where it leaks: UTF-8 and UTF-16.
QList<QByteArray> formsOf(const QString &secret)
{
    return {secret.toUtf8(), QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2)};
}

// A fingerprint as OpenSSH prints it ("SHA256:" and base64), its base64 alone and its digest in hex.
QList<QByteArray> formsOfFingerprint(const QString &fingerprint)
{
    const QString base64 = fingerprint.section(u':', 1);
    const QString hex = QString::fromLatin1(QByteArray::fromBase64(base64.toLatin1() + '=').toHex());
    return formsOf(fingerprint) + formsOf(base64) + formsOf(hex);
}

// The .ppk file's private lines (base64) and, for an Ed25519 key, its 32-byte seed raw and in hex: what the key's
// contents would look like wherever they leaked. The seed comes from puttygen's own unencrypted OpenSSH export of
// the .ppk, which holds it as the first half of a 64-byte string that ends with the public point.
QList<QByteArray> formsOfKey(const QString &keyFile, const QString &passphraseFile, const QString &exportFile)
{
    QFile file(keyFile);
    QList<QByteArray> forms;
    if (!file.open(QIODevice::ReadOnly))
        return forms;
    bool privateLines = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.contains(':'))
            privateLines = line.startsWith("Private-Lines:");
        else if (privateLines && !line.trimmed().isEmpty())
            forms.append(line.trimmed());
    }
    HostProcess puttygen;
    puttygen.start(u"puttygen"_s, {keyFile, u"--old-passphrase"_s, passphraseFile, u"-O"_s,
                                   u"private-openssh-new"_s, u"--new-passphrase"_s, u"/dev/null"_s, u"-o"_s, exportFile});
    puttygen.waitForFinished(60000);
    QFile exported(exportFile);
    if (!exported.open(QIODevice::ReadOnly))
        return forms;
    QByteArray base64;
    for (const QByteArray &line : exported.readAll().split('\n')) {
        if (!line.startsWith("-----"))
            base64 += line;
    }
    const QByteArray blob = QByteArray::fromBase64(base64);
    const qsizetype secret = blob.lastIndexOf(QByteArray("\0\0\0\x40", 4));
    if (secret >= 0) {
        const QByteArray seed = blob.mid(secret + 4, 32);
        forms << seed << seed.toHex() << seed.toBase64();
    }
    exported.remove();
    return forms;
}

// The first of the needles found in the bytes, or nothing.
std::optional<QByteArray> foundIn(const QByteArray &bytes, const QList<QByteArray> &needles)
{
    for (const QByteArray &needle : needles) {
        if (bytes.contains(needle))
            return needle;
    }
    return std::nullopt;
}

// Each file below the folder that holds one of the needles, with the needle.
QStringList filesHolding(const QString &folder, const QList<QByteArray> &needles)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto needle = foundIn(file.readAll(), needles))
            found.append(file.fileName() + u" holds "_s + QString::fromUtf8(*needle));
    }
    return found;
}

QString fileCount(const QString &folder, const QString &pattern)
{
    return QString::number(QDir(folder).entryList({pattern}, QDir::Files).size());
}

} // namespace

class SecretsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void browsingLeavesNoSecretBehind();
    void failedConnectionsPrintNoSecret();
    void keyLoginThroughTheFormLeavesNoSecretBehind();

private:
    // Opens the viewer of the file in the browser shown and waits for its load to end.
    ViewerScreen *openViewer(const QString &fileName);
    // The folders the app writes to: its own data folder (the cache) and the temporary folder.
    QStringList writtenFolders() const;

    QTemporaryDir m_outside; // captured output and the server's state, away from the folders searched
    QTemporaryDir m_temp;
    std::unique_ptr<RemoteTree> m_tree;
    std::unique_ptr<TestSshServer> m_server;
    std::unique_ptr<TestKeys> m_keys;
    std::unique_ptr<TestSshServer> m_keyServer; // OpenSSH, public keys only
    std::unique_ptr<AppHarness> m_app;
};

void SecretsTest::initTestCase()
{
    QVERIFY(m_outside.isValid());
    QVERIFY(m_temp.isValid());
}

void SecretsTest::init()
{
    useFreshCacheFolder();
    // Made while the temporary folder is still the usual one: the server keeps its password in a state folder.
    setTempFolder(m_outside.path());
    m_tree = std::make_unique<RemoteTree>();
    m_tree->file(u"nota.txt"_s, "hola\n");
    m_tree->file(u"frutas.sql"_s, "CREATE TABLE t(a); INSERT INTO t VALUES ('pera');");
    m_tree->folder(u"sub"_s);
    m_tree->file(u"sub/dentro.txt"_s, "x");
    m_server = std::make_unique<TestSshServer>();
    QVERIFY2(startServer(*m_server, ServerKind::AsyncSsh, m_tree->path()), qPrintable(m_server->lastError()));
    m_keys = std::make_unique<TestKeys>();
    m_keyServer = std::make_unique<TestSshServer>();
    // From here on, every temporary file the app makes lands where the test searches.
    setTempFolder(m_temp.path());
    QCOMPARE(QDir::tempPath(), QDir(m_temp.path()).canonicalPath());
}

void SecretsTest::cleanup()
{
    m_app.reset();
    m_server.reset();
    m_keyServer.reset();
    m_keys.reset();
    m_tree.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ViewerScreen *SecretsTest::openViewer(const QString &fileName)
{
    QSignalSpy opened(m_app->root().browserScreen(), &BrowserScreen::viewerOpened);
    m_app->click(u"entry:"_s + fileName);
    if (opened.size() != 1)
        return nullptr;
    auto *screen = opened.at(0).at(0).value<ViewerScreen *>();
    const bool settled = screen && waitUntil(screen, &ViewerScreen::statusChanged, [screen] {
                             return screen->status() != ViewerScreen::Status::Loading;
                         });
    return settled && screen->status() == ViewerScreen::Status::Loaded ? screen : nullptr;
}

QStringList SecretsTest::writtenFolders() const
{
    // The cache's own folder, and the roaming one it was once read from (the same folder outside Windows).
    QStringList folders{QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), m_temp.path()};
    const QString roaming = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!folders.contains(roaming))
        folders.append(roaming);
    return folders;
}

void SecretsTest::browsingLeavesNoSecretBehind()
{
    const FilesConfig config = configFor(*m_server, m_tree->path());
    KeychainStore &store = freshStore();
    testing::await(config.save(store));
    CapturedOutput output(m_outside.filePath(u"browsing.log"_s));

    m_app = std::make_unique<AppHarness>(store);
    QVERIFY(m_app->waitForRoute(RootState::Route::Browsing));
    BrowserScreen *browser = m_app->root().browserScreen();
    QVERIFY(waitUntilIdle(browser));
    QCOMPARE(shownNames(browser), (QStringList{u"sub"_s, u"frutas.sql"_s, u"nota.txt"_s}));
    QVERIFY(openViewer(u"nota.txt"_s));
    m_app->pressKey(Qt::Key_Escape);
    QVERIFY(openViewer(u"frutas.sql"_s));
    // Searched while the viewer holds its database, and again once it is gone.
    const QString databasesWhileOpen = fileCount(m_temp.path(), u"orvik_files_db_*"_s);
    const QString remembered = testing::await(store.read(hostKeyStoreKey(config.host(), config.port()))).value_or(QString());
    const QList<QByteArray> secrets = formsOf(config.password()) + formsOfFingerprint(remembered);
    QStringList leaks = filesHolding(m_temp.path(), secrets);
    m_app->pressKey(Qt::Key_Escape);
    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QByteArray printed = output.take();

    QCOMPARE(databasesWhileOpen, u"1"_s);
    QCOMPARE(remembered, m_server->hostKeyFingerprint());
    QVERIFY2(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                           + u"/browse_cache.json"_s),
             "the cache was never written, so searching it proves nothing");
    for (const QString &folder : writtenFolders())
        leaks += filesHolding(folder, secrets);
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
    QVERIFY(holdsMarkers(printed));
    const auto printedSecret = foundIn(printed, secrets);
    QVERIFY2(!printedSecret, printedSecret ? printedSecret->constData() : "");
}

// The texts of failures reach the user and the secrets must not ride along: a wrong password, and a host key
// that differs from the one remembered.
void SecretsTest::failedConnectionsPrintNoSecret()
{
    const QString wrongPassword = u"Contraseña-equivocada-¿7f3a9c?"_s;
    KeychainStore &store = freshStore();
    const FilesConfig config = configFor(*m_server, m_tree->path());
    CapturedOutput output(m_outside.filePath(u"failures.log"_s));

    SftpBrowserService wrong(configFor(*m_server, m_tree->path(), wrongPassword), store);
    const QString wrongText = failureText(wrong.list(m_tree->path()));
    SftpBrowserService first(config, store);
    const QList<BrowserEntry> listed = testing::await(first.list(m_tree->path()));
    const QString remembered = testing::await(store.read(hostKeyStoreKey(config.host(), config.port()))).value_or(QString());
    const QString firstKey = m_server->hostKeyFingerprint();
    QVERIFY(m_server->newHostKey());
    SftpBrowserService changed(config, store);
    const QString changedText = failureText(changed.list(m_tree->path()));
    const QByteArray printed = output.take();

    QCOMPARE(wrongText, u"Usuario o contraseña incorrectos"_s);
    QCOMPARE(listed.size(), 3);
    QCOMPARE(remembered, firstKey);
    QVERIFY2(changedText.startsWith(u"Error de conexión: "_s), qPrintable(changedText));
    const QList<QByteArray> secrets = formsOf(config.password()) + formsOf(wrongPassword) + formsOfFingerprint(remembered);
    for (const QString &text : {wrongText, changedText}) {
        const auto shown = foundIn(text.toUtf8(), secrets);
        QVERIFY2(!shown, qPrintable(text));
    }
    QVERIFY(holdsMarkers(printed));
    const auto printedSecret = foundIn(printed, secrets);
    QVERIFY2(!printedSecret, printedSecret ? printedSecret->constData() : "");
    QStringList leaks;
    for (const QString &folder : writtenFolders())
        leaks += filesHolding(folder, secrets);
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
}

// A user whose server takes keys only goes from the first start to the listing with the form alone: a PuTTY key
// with a passphrase, chosen in the platform's file dialog. Neither the passphrase nor the key's contents are left
// anywhere the app writes or printed.
void SecretsTest::keyLoginThroughTheFormLeavesNoSecretBehind()
{
    const QString passphrase = u"Frase-de-paso-¿b41e?"_s;
    const std::optional<QString> keyFile = m_keys->make({u"ppk3"_s, u"ed25519"_s, passphrase});
    QVERIFY2(keyFile && m_keys->authorize(*keyFile), qPrintable(m_keys->lastError()));
    TestSshServer::Options options;
    options.kind = TestSshServer::Kind::OpenSsh;
    options.login = u"keys"_s;
    options.authorizedKeys = m_keys->authorizedKeysPath();
    QVERIFY2(m_keyServer->start(options), qPrintable(m_keyServer->lastError()));
    const QList<QByteArray> secrets = formsOf(passphrase)
        + formsOfKey(*keyFile, *keyFile + u".passphrase"_s, m_outside.filePath(u"exported"_s));
    QVERIFY2(secrets.size() > 5, "the key's contents were not found, so searching for them proves nothing");
    KeychainStore &store = freshStore();
    CapturedOutput output(m_outside.filePath(u"key.log"_s));

    m_app = std::make_unique<AppHarness>(store);
    QVERIFY(m_app->waitForRoute(RootState::Route::Editing));
    m_app->typeInto(u"hostField"_s, m_keyServer->host());
    m_app->typeInto(u"portField"_s, QString::number(m_keyServer->port()));
    m_app->typeInto(u"userField"_s, m_keyServer->username());
    m_app->typeInto(u"startDirField"_s, m_tree->path());
    SaveDialogUser user;
    m_app->click(u"keyChooseButton"_s);
    QVERIFY(user.choose(*keyFile));
    QTRY_COMPARE(m_app->root().configScreen()->keyPath(), *keyFile);
    m_app->typeInto(u"passphraseField"_s, passphrase);
    m_app->click(u"saveButton"_s);
    QVERIFY(m_app->waitForRoute(RootState::Route::Browsing));
    BrowserScreen *browser = m_app->root().browserScreen();
    QVERIFY(waitUntilIdle(browser));
    const QStringList shown = shownNames(browser);
    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QByteArray printed = output.take();

    QCOMPARE(shown, (QStringList{u"sub"_s, u"frutas.sql"_s, u"nota.txt"_s}));
    QStringList leaks;
    for (const QString &folder : writtenFolders())
        leaks += filesHolding(folder, secrets);
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
    QVERIFY(holdsMarkers(printed));
    const auto printedSecret = foundIn(printed, secrets);
    QVERIFY2(!printedSecret, printedSecret ? printedSecret->constData() : "");
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    SecretsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "secrets_test.moc"
