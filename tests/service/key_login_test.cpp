#include "agent_pipe.h"
#include "failure_text.h"
#include "app/remote/host_key_trust.h"
#include "service_fixture.h"
#include "silent_agent.h"
#include "ssh/network_thread.h"
#include "test_keys.h"
#include "test_store.h"

#include <QFile>
#include <QTest>

#ifndef _WIN32
#include <sys/stat.h>
#endif
Q_DECLARE_METATYPE(SilentAgent::Kind)

// Logging in with a private key file or the SSH agent, against OpenSSH's sshd, with keys made at test time by
// ssh-keygen, openssl and puttygen.

namespace {

const QString credentialsMessage = QStringLiteral("Usuario o contraseña incorrectos");
const QString keyRefusedMessage = QStringLiteral("El servidor no aceptó la clave");
const QString passphraseMessage = QStringLiteral("La frase de paso de la clave no es correcta");
const QString formatMessage = QStringLiteral("La clave privada no tiene un formato conocido");
const QString unreadablePrefix = QStringLiteral("No se pudo leer la clave privada: ");
const QString tooManyMessage = QStringLiteral("El servidor cerró la conexión tras demasiados intentos de inicio de sesión");
const QString passphrase = QStringLiteral("frase de paso ñ 7");
const QString missingReason = QStringLiteral("el archivo no existe");
const QString passwordTooMessage = QStringLiteral("El servidor aceptó la clave, pero pide también la contraseña");
const QString noKeysMessage = QStringLiteral("El servidor no admite el inicio de sesión con clave");
const QString keysOnlyMessage = QStringLiteral("El servidor solo admite el inicio de sesión con clave");
const QString agentPrefix = QStringLiteral("No se pudo usar el agente SSH: ");

TestSshServer::Options openSshLogin(const QString &login, const TestKeys &keys, int maxAuthTries = 0)
{
    TestSshServer::Options options;
    options.kind = TestSshServer::Kind::OpenSsh;
    options.variant = openSshVariant();
    options.login = login;
    options.authorizedKeys = keys.authorizedKeysPath();
    options.maxAuthTries = maxAuthTries;
    return options;
}

// What the user would store: the server, a password (empty: none), a key file with its passphrase, the agent.
struct Login
{
    QString password;
    QString keyPath;
    QString keyPassphrase;
    bool useAgent = false;
};

FilesConfig configWith(const TestSshServer &server, const Login &login)
{
    return FilesConfig(server.host(), server.port(), server.username(), login.password, QString(), login.keyPath,
                       login.keyPassphrase, login.useAgent);
}

// How listing the tree ends: "success", or the failure's text.
QString listingOutcome(const TestSshServer &server, const Login &login, const RemoteTree &tree)
{
    SftpBrowserService service(configWith(server, login), freshStore());
    return failureText(service.list(tree.path()));
}

// Where a test's agent listens for the app: a socket in the keys' folder, or on Windows a named pipe of its own
// (Windows' agents listen on named pipes).
QString agentAddress(const TestKeys &keys, const QString &name)
{
#ifdef _WIN32
    Q_UNUSED(keys);
    return AgentPipe::uniqueAddress(name);
#else
    return keys.path(name);
#endif
}

// SSH_AUTH_SOCK names a socket while this lives.
class AgentSocketNamed
{
public:
    explicit AgentSocketNamed(const QString &socket) : m_before(qgetenv("SSH_AUTH_SOCK"))
    {
        qputenv("SSH_AUTH_SOCK", QFile::encodeName(socket));
    }
    ~AgentSocketNamed() { qputenv("SSH_AUTH_SOCK", m_before); }

private:
    QByteArray m_before;
};

// An ssh-agent of the test's own, on a socket in the keys' folder, named by SSH_AUTH_SOCK while it lives (on Windows,
// the agent runs on the Linux side and a named pipe relays to it). One that refuses to sign asks a person to confirm
// each signature of a key added with ssh-add -c, and its askpass program always says no.
class TestAgent
{
public:
    explicit TestAgent(const TestKeys &keys, bool refusesToSign = false)
        : m_socket(keys.path(QStringLiteral("agent.sock")))
        , m_address(agentAddress(keys, QStringLiteral("agent.sock")))
        , m_named(m_address)
        , m_refusesToSign(refusesToSign)
#ifdef _WIN32
        , m_pipe(m_address, m_socket)
#endif
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SSH_ASKPASS"), QStringLiteral("/bin/false"));
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        m_process.setEnvironmentAdditions(environment);
        m_process.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), m_socket});
    }
    ~TestAgent()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    // Waits for the agent's socket, then adds the key as ssh-add does.
    bool add(const QString &keyFile)
    {
        if (!isRunning())
            return false;
        QStringList arguments{QStringLiteral("-q"), keyFile};
        if (m_refusesToSign)
            arguments.prepend(QStringLiteral("-c"));
        HostProcess add;
        add.setEnvironmentAdditions(agentSocket());
        add.start(QStringLiteral("ssh-add"), arguments);
        return add.waitForFinished(20000) && add.exitCode() == 0;
    }
    // Waits for the agent's socket, which only the Linux side sees as one when the agent runs there.
    bool isRunning()
    {
        const auto listening = [this] {
            if (!HostProcess::bridged())
                return QFile::exists(m_socket);
            return runOnLinuxSide(QStringLiteral("test"), {QStringLiteral("-S"), m_socket}).has_value();
        };
        return QTest::qWaitFor(listening, 20000);
    }
    // Locks the agent as ssh-add -x does, with the password an askpass script of its own gives.
    bool lock(const TestKeys &keys)
    {
        QFile askpass(keys.path(QStringLiteral("lock-askpass")));
        if (!askpass.open(QIODevice::WriteOnly) || askpass.write("#!/bin/sh\necho candado\n") < 0)
            return false;
        askpass.close();
        if (!setLinuxPermissions(askpass.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        QProcessEnvironment environment = agentSocket();
        environment.insert(QStringLiteral("SSH_ASKPASS"), askpass.fileName());
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        HostProcess lock;
        lock.setEnvironmentAdditions(environment);
        lock.start(QStringLiteral("ssh-add"), {QStringLiteral("-x")});
        return lock.waitForFinished(20000) && lock.exitStatus() == QProcess::NormalExit && lock.exitCode() == 0;
    }

private:
    // Named to ssh-add outright: a program run through the host bridge does not inherit this process's variables.
    QProcessEnvironment agentSocket() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SSH_AUTH_SOCK"), m_socket);
        return environment;
    }

    QString m_socket;
    QString m_address;
    AgentSocketNamed m_named;
    bool m_refusesToSign;
#ifdef _WIN32
    AgentPipe m_pipe;
#endif
    HostProcess m_process;
};

} // namespace

class KeyLoginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyFilesOnKeyOnlyServer_data();
    void keyFilesOnKeyOnlyServer();
    void keyBesidePassword_data();
    void keyBesidePassword();
    void keyThenPasswordServer_data();
    void keyThenPasswordServer();
    void methodTheServerLacks_data();
    void methodTheServerLacks();
    void keyFileLoadsOffTheNetworkThread();
    void keyFileIsOpenedOncePerService();
    void tooManyAttemptsIsSaid();
    void refusedKeyIsNotRetried();
    void agentLogsIn_data();
    void agentLogsIn();
    void agentThatNeverAnswers_data();
    void agentThatNeverAnswers();
    void quittingWhileTheAgentIsAsked();
    void hostKeyCheckComesBeforeTheKey();

private:
    TestKeys m_keys;
    RemoteTree m_tree;
    TestSshServer m_keyOnly;
};

void KeyLoginTest::initTestCase()
{
    m_tree.file(QStringLiteral("hola.txt"), QByteArrayLiteral("hola"));
    QVERIFY2(m_keyOnly.start(openSshLogin(QStringLiteral("keys"), m_keys)), qPrintable(m_keyOnly.lastError()));
}

void KeyLoginTest::keyFilesOnKeyOnlyServer_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("keyPassphrase"); // the key's own; empty: unencrypted
    QTest::addColumn<QString>("given");         // what the user typed
    QTest::addColumn<bool>("authorized");
    QTest::addColumn<QString>("outcome");

    const QString none;
    const QString success = QStringLiteral("success");
    struct Made
    {
        const char *format;
        const char *type;
        bool encrypted;
    };
    // Every format and key type that logs in, plain and with a passphrase.
    const Made logsIn[] = {
        {"openssh", "ed25519", false}, {"openssh", "ed25519", true}, {"openssh", "ecdsa", true},
        {"openssh", "rsa", false},     {"pem", "rsa", false},        {"pem", "rsa", true},
        {"pem", "ecdsa", true},        {"pkcs8", "rsa", true},       {"pkcs8", "ecdsa", false},
        {"openssl", "ed25519", false}, {"openssl", "ed25519", true}, {"ppk2", "ed25519", false},
        {"ppk2", "rsa", true},         {"ppk2", "ecdsa", true},      {"ppk3", "ed25519", true},
        {"ppk3", "ecdsa", false},      {"ppk3", "rsa", true},
    };
    for (const Made &key : logsIn) {
        const QString secret = key.encrypted ? passphrase : none;
        QTest::addRow("%s %s%s", key.format, key.type, key.encrypted ? " with passphrase" : "")
            << key.format << key.type << secret << secret << true << success;
    }
    QTest::newRow("wrong passphrase, openssh") << "openssh" << "ed25519" << passphrase << "otra" << true << passphraseMessage;
    QTest::newRow("no passphrase, pem") << "pem" << "rsa" << passphrase << none << true << passphraseMessage;
    QTest::newRow("wrong passphrase, pkcs8") << "pkcs8" << "ecdsa" << passphrase << "otra" << true << passphraseMessage;
    QTest::newRow("wrong passphrase, ppk2") << "ppk2" << "rsa" << passphrase << "otra" << true << passphraseMessage;
    QTest::newRow("wrong passphrase, ppk3") << "ppk3" << "ed25519" << passphrase << "otra" << true << passphraseMessage;
    QTest::newRow("a passphrase for a plain key") << "openssh" << "ecdsa" << none << "sobra" << true << success;
    // Past the 127 bytes of libssh's passphrase prompt, in bytes and in characters.
    const QString ascii128(128, u'x');
    const QString enye64(64, u'ñ');
    QTest::newRow("128-byte passphrase, openssh") << "openssh" << "ed25519" << ascii128 << ascii128 << true << success;
    QTest::newRow("64 ñ passphrase, openssh") << "openssh" << "ecdsa" << enye64 << enye64 << true << success;
    QTest::newRow("64 ñ passphrase, pem") << "pem" << "rsa" << enye64 << enye64 << true << success;
    QTest::newRow("128-byte passphrase, pkcs8") << "pkcs8" << "ecdsa" << ascii128 << ascii128 << true << success;
    QTest::newRow("64 ñ passphrase, ppk3") << "ppk3" << "ed25519" << enye64 << enye64 << true << success;
    QTest::newRow("missing file") << "missing" << none << none << none << false << unreadablePrefix + missingReason;
    QTest::newRow("a ppk asking too much of Argon2")
        << "costly ppk" << "ed25519" << passphrase << passphrase << true
        << QStringLiteral("La clave privada pide demasiado trabajo para abrirla: Argon2 con 4194304 KiB, 2 pasadas y "
                          "1 carriles, más trabajo del admitido");
    QTest::newRow("a text that is no key") << "text" << none << none << none << false << formatMessage;
    QTest::newRow("a damaged ppk") << "damaged ppk" << "ed25519" << none << none << true << formatMessage;
    QTest::newRow("a key the server does not know") << "openssh" << "ed25519" << none << none << false
                                                    << keyRefusedMessage;
}

// Each row makes its key, lets it in (or not) and lists the tree with it alone: no password.
void KeyLoginTest::keyFilesOnKeyOnlyServer()
{
    QFETCH(QString, format);
    QFETCH(QString, type);
    QFETCH(QString, keyPassphrase);
    QFETCH(QString, given);
    QFETCH(bool, authorized);
    QFETCH(QString, outcome);

    QString keyFile = m_keys.path(QStringLiteral("not-made-%1").arg(QTest::currentDataTag()));
    if (format == u"text") {
        QFile text(keyFile);
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("no soy una clave\n") > 0);
    } else if (format.endsWith(u" ppk")) {
        const std::optional<QString> made = m_keys.make({QStringLiteral("ppk3"), type, keyPassphrase});
        QVERIFY2(made, qPrintable(m_keys.lastError()));
        QFile ppk(*made);
        QVERIFY(ppk.open(QIODevice::ReadWrite));
        QByteArray bytes = ppk.readAll();
        if (format == u"costly ppk") {
            bytes.replace("Argon2-Memory: 1024", "Argon2-Memory: 4194304");
        } else {
            const qsizetype mac = bytes.indexOf("Private-MAC: ") + 13;
            bytes[mac] = bytes[mac] == '0' ? '1' : '0';
        }
        QVERIFY(ppk.resize(0) && ppk.write(bytes) == bytes.size());
        keyFile = *made;
    } else if (format != u"missing") {
        const std::optional<QString> made = m_keys.make({format, type, keyPassphrase});
        QVERIFY2(made, qPrintable(m_keys.lastError()));
        keyFile = *made;
    }
    if (authorized)
        QVERIFY2(m_keys.authorize(keyFile), qPrintable(m_keys.lastError()));

    QCOMPARE(listingOutcome(m_keyOnly, {QString(), keyFile, given, false}, m_tree), outcome);
}

void KeyLoginTest::keyBesidePassword_data()
{
    QTest::addColumn<QString>("key");      // "good", "unknown", "missing"
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<bool>("agent");       // chosen, with no agent running
    QTest::addColumn<QString>("outcome");
    const QString success = QStringLiteral("success");
    QTest::newRow("good key, wrong password") << "good" << false << false << success;
    QTest::newRow("unknown key, right password") << "unknown" << true << false << success;
    QTest::newRow("unreadable key, right password") << "missing" << true << false << success;
    QTest::newRow("unreachable agent, right password") << "none" << true << true << success;
    QTest::newRow("unknown key, wrong password") << "unknown" << false << false << credentialsMessage;
    QTest::newRow("unreadable key, wrong password")
        << "missing" << false << false << unreadablePrefix + missingReason;
#ifdef _WIN32
    // With SSH_AUTH_SOCK empty, Windows looks for OpenSSH's agent on its named pipe.
    const QString noAgent = agentPrefix + QStringLiteral(R"(no se encontró ningún agente en \\.\pipe\openssh-ssh-agent)");
#else
    const QString noAgent = agentPrefix + QStringLiteral("no hay ningún agente en marcha (SSH_AUTH_SOCK está vacío)");
#endif
    QTest::newRow("unreachable agent, wrong password") << "none" << false << true << noAgent;
}

// A server that takes a key or a password: a key that cannot be used does not stop the password, and its error is
// shown only when nothing got in.
void KeyLoginTest::keyBesidePassword()
{
    QFETCH(QString, key);
    QFETCH(bool, rightPassword);
    QFETCH(bool, agent);
    QFETCH(QString, outcome);
    TestKeys keys;
    QString keyFile;
    if (key == u"missing")
        keyFile = keys.path(QStringLiteral("missing"));
    if (key == u"good" || key == u"unknown") {
        const std::optional<QString> made = keys.make({QStringLiteral("openssh"), QStringLiteral("ed25519"), {}});
        QVERIFY2(made, qPrintable(keys.lastError()));
        keyFile = *made;
        if (key == u"good")
            QVERIFY(keys.authorize(keyFile));
    }
    TestSshServer server;
    QVERIFY2(server.start(openSshLogin(QStringLiteral("any"), keys)), qPrintable(server.lastError()));
    const QByteArray agentBefore = qgetenv("SSH_AUTH_SOCK");
    qunsetenv("SSH_AUTH_SOCK");
    const QString password = rightPassword ? server.password() : QStringLiteral("no es la contraseña");

    const QString got = listingOutcome(server, {password, keyFile, QString(), agent}, m_tree);
    qputenv("SSH_AUTH_SOCK", agentBefore);
    QCOMPARE(got, outcome);
}

void KeyLoginTest::keyThenPasswordServer_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("password"); // "right", "wrong" or "none"
    QTest::addColumn<QString>("outcome");
    QTest::newRow("key and password") << true << "right" << QStringLiteral("success");
    QTest::newRow("key, wrong password") << true << "wrong" << credentialsMessage;
    QTest::newRow("key, no password") << true << "none" << passwordTooMessage;
    QTest::newRow("password alone") << false << "right" << keysOnlyMessage;
}

// AuthenticationMethods publickey,password: the key's partial success is followed by the password.
void KeyLoginTest::keyThenPasswordServer()
{
    QFETCH(bool, withKey);
    QFETCH(QString, password);
    QFETCH(QString, outcome);
    TestKeys keys;
    const std::optional<QString> keyFile = keys.make({QStringLiteral("openssh"), QStringLiteral("ecdsa"), {}});
    QVERIFY2(keyFile && keys.authorize(*keyFile), qPrintable(keys.lastError()));
    TestSshServer server;
    QVERIFY2(server.start(openSshLogin(QStringLiteral("publickey,password"), keys)), qPrintable(server.lastError()));
    const QString given = password == u"right"   ? server.password()
                          : password == u"wrong" ? QStringLiteral("no es la contraseña")
                                                 : QString();

    QCOMPARE(listingOutcome(server, {given, withKey ? *keyFile : QString(), QString(), false}, m_tree), outcome);
}

void KeyLoginTest::methodTheServerLacks_data()
{
    QTest::addColumn<QString>("serverLogin");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("a key file alone, password server") << "password" << true << false << noKeysMessage;
    QTest::newRow("a key file and the password, password server") << "password" << true << true << "success";
    QTest::newRow("a password alone, key-only server") << "keys" << false << true << keysOnlyMessage;
}

// A server that offers none of the ways the user chose says which way it wants, not that the password was wrong.
void KeyLoginTest::methodTheServerLacks()
{
    QFETCH(QString, serverLogin);
    QFETCH(bool, withKey);
    QFETCH(bool, withPassword);
    QFETCH(QString, outcome);
    TestKeys keys;
    const std::optional<QString> keyFile = keys.make({QStringLiteral("openssh"), QStringLiteral("ed25519"), {}});
    QVERIFY2(keyFile && keys.authorize(*keyFile), qPrintable(keys.lastError()));
    TestSshServer server;
    QVERIFY2(server.start(openSshLogin(serverLogin, keys)), qPrintable(server.lastError()));
    const QString password = withPassword ? server.password() : QString();

    QCOMPARE(listingOutcome(server, {password, withKey ? *keyFile : QString(), QString(), false}, m_tree), outcome);
}

// Reading and opening a key file happen on a worker: a key file whose reading stalls (a named pipe that nothing
// writes yet) holds back its own connection only, while another one on the same network thread logs in.
void KeyLoginTest::keyFileLoadsOffTheNetworkThread()
{
#ifdef _WIN32
    QSKIP("named pipes are a POSIX file kind");
#else
    const std::optional<QString> keyFile = m_keys.make({QStringLiteral("openssh"), QStringLiteral("ed25519"), passphrase});
    QVERIFY2(keyFile && m_keys.authorize(*keyFile), qPrintable(m_keys.lastError()));
    const QString pipe = m_keys.path(QStringLiteral("stalled-key"));
    QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    SftpBrowserService stalled(configWith(m_keyOnly, {QString(), pipe, passphrase, false}), freshStore());
    SftpBrowserService other(configWith(m_keyOnly, {QString(), *keyFile, passphrase, false}), freshStore());

    QCoro::Task<QList<BrowserEntry>> stalledListing = stalled.list(m_tree.path());
    QCOMPARE(failureText(other.list(m_tree.path())), QStringLiteral("success"));
    QFile writer(pipe);
    QFile key(*keyFile);
    QVERIFY(key.open(QIODevice::ReadOnly) && writer.open(QIODevice::WriteOnly));
    QVERIFY(writer.write(key.readAll()) > 0);
    writer.close();
    QCOMPARE(failureText(std::move(stalledListing)), QStringLiteral("success"));
#endif
}

// The key is opened once per service: the reconnects after close() use it, even with the file gone meanwhile.
void KeyLoginTest::keyFileIsOpenedOncePerService()
{
    const std::optional<QString> keyFile = m_keys.make({QStringLiteral("ppk3"), QStringLiteral("ecdsa"), passphrase});
    QVERIFY2(keyFile && m_keys.authorize(*keyFile), qPrintable(m_keys.lastError()));
    SftpBrowserService service(configWith(m_keyOnly, {QString(), *keyFile, passphrase, false}), freshStore());

    QCOMPARE(failureText(service.list(m_tree.path())), QStringLiteral("success"));
    QVERIFY(QFile::remove(*keyFile));
    testing::await(service.close());
    QCOMPARE(failureText(service.list(m_tree.path())), QStringLiteral("success"));
}

// sshd ends the connection once MaxAuthTries attempts failed: the user is told so, not that the password is wrong.
void KeyLoginTest::tooManyAttemptsIsSaid()
{
    TestKeys keys;
    const std::optional<QString> unknownKey = keys.make({QStringLiteral("openssh"), QStringLiteral("ed25519"), {}});
    QVERIFY2(unknownKey, qPrintable(keys.lastError()));
    TestSshServer server;
    QVERIFY2(server.start(openSshLogin(QStringLiteral("any"), keys, 1)), qPrintable(server.lastError()));

    QCOMPARE(listingOutcome(server, {server.password(), *unknownKey, QString(), false}, m_tree), tooManyMessage);
}

// A refused key is a refusal: each operation makes one connection attempt, the runner tries no second one.
void KeyLoginTest::refusedKeyIsNotRetried()
{
    TestKeys keys;
    const std::optional<QString> unknownKey = keys.make({QStringLiteral("openssh"), QStringLiteral("rsa"), {}});
    QVERIFY2(unknownKey, qPrintable(keys.lastError()));
    TestSshServer server;
    QVERIFY2(server.start(openSshLogin(QStringLiteral("keys"), keys)), qPrintable(server.lastError()));
    SftpBrowserService service(configWith(server, {QString(), *unknownKey, QString(), false}), freshStore());

    QCOMPARE(failureText(service.list(m_tree.path())), keyRefusedMessage);
    QCOMPARE(server.acceptedConnections(), 1);
    QCOMPARE(failureText(service.list(m_tree.path())), keyRefusedMessage);
    QCOMPARE(server.acceptedConnections(), 2);
}

void KeyLoginTest::agentLogsIn_data()
{
    QTest::addColumn<QString>("agent"); // "known" (ed25519), "known rsa" or "unknown" key, "empty", "locked",
                                        // "refuses" to sign, "vanished"
    QTest::addColumn<bool>("withPassword"); // the right password beside the agent
    QTest::addColumn<QString>("outcome");   // "%1" stands for the agent's socket
    const QString success = QStringLiteral("success");
    QTest::newRow("the agent holds a known key") << "known" << false << success;
    QTest::newRow("the agent holds a known RSA key, which signs with SHA-2") << "known rsa" << false << success;
    QTest::newRow("the agent holds an unknown key") << "unknown" << false << keyRefusedMessage;
    QTest::newRow("an empty agent") << "empty" << false
                                    << agentPrefix + QStringLiteral("el agente no ofrece ninguna clave (está vacío o "
                                                                    "bloqueado)");
    QTest::newRow("an empty agent, right password") << "empty" << true << success;
    QTest::newRow("a locked agent") << "locked" << false
                                    << agentPrefix + QStringLiteral("el agente no ofrece ninguna clave (está vacío o "
                                                                    "bloqueado)");
    QTest::newRow("an agent that refuses to sign")
        << "refuses" << false << agentPrefix + QStringLiteral("el agente se negó a firmar con la clave");
    QTest::newRow("an agent that refuses to sign, right password") << "refuses" << true << success;
    QTest::newRow("an agent whose socket is gone")
        << "vanished" << false << agentPrefix + QStringLiteral("no se encontró ningún agente en %1");
    QTest::newRow("an agent whose socket is gone, right password") << "vanished" << true << success;
}

// ssh-agent with a key added by ssh-add, on a server that takes a key or the password: the agent alone, or the
// password after an agent that cannot be used.
void KeyLoginTest::agentLogsIn()
{
    QFETCH(QString, agent);
    QFETCH(bool, withPassword);
    QFETCH(QString, outcome);
    TestKeys keys;
    const QString type = agent == u"known rsa" ? QStringLiteral("rsa") : QStringLiteral("ed25519");
    const std::optional<QString> keyFile = keys.make({QStringLiteral("openssh"), type, {}});
    QVERIFY2(keyFile, qPrintable(keys.lastError()));
    if (agent != u"unknown")
        QVERIFY(keys.authorize(*keyFile));
    TestSshServer server;
    QVERIFY2(server.start(openSshLogin(QStringLiteral("any"), keys)), qPrintable(server.lastError()));
    const QString password = withPassword ? server.password() : QString();
    const QString socket = agentAddress(keys, QStringLiteral("agent.sock"));

    QString got;
    if (agent == u"vanished") {
        AgentSocketNamed gone(socket);
        got = listingOutcome(server, {password, QString(), QString(), true}, m_tree);
    } else {
        TestAgent running(keys, agent == u"refuses");
        if (agent == u"empty")
            QVERIFY(running.isRunning());
        else
            QVERIFY(running.add(*keyFile));
        if (agent == u"locked")
            QVERIFY(running.lock(keys));
        got = listingOutcome(server, {password, QString(), QString(), true}, m_tree);
    }
    QCOMPARE(got, QString(outcome).replace(QStringLiteral("%1"), socket));
}

void KeyLoginTest::agentThatNeverAnswers_data()
{
    QTest::addColumn<SilentAgent::Kind>("kind");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<QString>("outcome");
    const QString success = QStringLiteral("success");
    const QString notAnswering = agentPrefix + QStringLiteral("el agente no respondió en 5 segundos");
    QTest::newRow("never accepts, right password") << SilentAgent::Kind::NeverAccepts << true << success;
    QTest::newRow("never accepts") << SilentAgent::Kind::NeverAccepts << false << notAnswering;
    QTest::newRow("never answers, right password") << SilentAgent::Kind::AcceptsSilently << true << success;
    QTest::newRow("never answers") << SilentAgent::Kind::AcceptsSilently << false << notAnswering;
}

// An agent that does not answer is given up after its limit, and the login goes on: with the password it gets
// in, without it the user learns why the agent could not be used. A hang here is the fault.
void KeyLoginTest::agentThatNeverAnswers()
{
    QFETCH(SilentAgent::Kind, kind);
    QFETCH(bool, withPassword);
    QFETCH(QString, outcome);
    TestKeys keys;
    const QString address = agentAddress(keys, QStringLiteral("silent.sock"));
    SilentAgent agent(kind, address);
    QVERIFY(agent.isListening());
    AgentSocketNamed named(address);
    TestSshServer server;
    QVERIFY2(server.start(openSshLogin(QStringLiteral("any"), keys)), qPrintable(server.lastError()));
    const QString password = withPassword ? server.password() : QString();

    QCOMPARE(listingOutcome(server, {password, QString(), QString(), true}, m_tree), outcome);
}

// The app closes while the login waits on an agent that never answers: the network thread winds down without
// waiting for the agent, and the listing fails instead of hanging.
void KeyLoginTest::quittingWhileTheAgentIsAsked()
{
    TestKeys keys;
    const QString address = agentAddress(keys, QStringLiteral("silent.sock"));
    SilentAgent agent(SilentAgent::Kind::AcceptsSilently, address);
    QVERIFY(agent.isListening());
    AgentSocketNamed named(address);
    TestSshServer server;
    QVERIFY2(server.start(openSshLogin(QStringLiteral("any"), keys)), qPrintable(server.lastError()));
    SftpBrowserService service(configWith(server, {server.password(), QString(), QString(), true}), freshStore());

    QCoro::Task<QList<BrowserEntry>> listing = service.list(m_tree.path());
    QVERIFY(QTest::qWaitFor([&agent] { return agent.connections() > 0; }, 60000));
    NetworkThread::shutdown();
    const testing::Outcome<QList<BrowserEntry>> outcome = testing::outcomeOf(std::move(listing), std::chrono::minutes(1));
    QVERIFY(outcome.finished());
    QVERIFY(!outcome.succeeded());
}

// The host key is checked before anything of the user's is read or sent: with a changed host key, a key file that
// is missing gives the host-key failure, not the key's.
void KeyLoginTest::hostKeyCheckComesBeforeTheKey()
{
    KeychainStore &store = freshStore();
    testing::await(store.write(hostKeyStoreKey(m_keyOnly.host(), m_keyOnly.port()),
                               QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")));
    SftpBrowserService service(configWith(m_keyOnly, {QString(), m_keys.path(QStringLiteral("missing")), QString(), false}),
                               store);

    const QString outcome = failureText(service.list(m_tree.path()));
    QVERIFY2(outcome.startsWith(QStringLiteral("Error de conexión: ")), qPrintable(outcome));
}

QTEST_GUILESS_MAIN(KeyLoginTest)
#include "key_login_test.moc"
