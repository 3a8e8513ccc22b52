/*
 * Runs small shell programs through HostProcess, checks their output, exit and lifetime, and then
 * talks to the bridge over bare sockets to check its token and its cleanup. The bridge's address
 * and token sit in two environment variables of this process: initTestCase() sets them when it
 * starts a bridge itself, and cleanupTestCase() puts them back. Tests with a throughBridge column
 * remove the address for their local rows through a ScopedVariable, which restores it before the
 * next test runs.
 */
#include "host_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <memory>
#include <utility>

// HostProcess against a real host_bridge.py: the one the test runner gave (ORVIK_HOST_BRIDGE), or on Linux one
// this test starts for itself. The same runs go through a local QProcess too, so both ways behave alike.

namespace {

// The limit of a single wait in milliseconds, not of a whole test, which may make several waits.
constexpr int runTimeoutMs = 60000;
const QByteArray bridgeVariable = "ORVIK_HOST_BRIDGE";
const QByteArray tokenVariable = "ORVIK_HOST_BRIDGE_TOKEN";

// Sets an environment variable of this process for a scope; an empty value removes it.
class ScopedVariable
{
public:
    // The old value is read in the initializer list, before set() overwrites it. A variable that
    // was not set reads as empty, so the destructor removes it again.
    ScopedVariable(const QByteArray &name, const QByteArray &value) : m_name(name), m_before(qgetenv(name))
    {
        set(value);
    }
    ~ScopedVariable() { set(m_before); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    void set(const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(m_name.constData());
        else
            qputenv(m_name.constData(), value);
    }

    QByteArray m_name;
    QByteArray m_before;
};

QByteArray randomToken()
{
    // The size must stay a multiple of four, as the generator fills whole 32-bit numbers: 32 bytes
    // are 8 of them. As hex they become 64 characters without spaces or line breaks, fit for an
    // environment variable and for a line of the protocol.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

QList<std::pair<char, QByteArray>> framesIn(const QByteArray &bytes)
{
    // A frame is one type byte, a big-endian length of four bytes and then the payload. The bytes
    // 'O', 0, 0, 0, 3, "ab\n" give the pair ('O', "ab\n") and move `at` from 0 to 8.
    QList<std::pair<char, QByteArray>> frames;
    for (qsizetype at = 0; at + 5 <= bytes.size();) {
        const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + at + 1);
        // mid() stops at the end of the bytes, so a last frame that is still arriving is returned
        // with a shortened payload. A caller that needs the whole payload has to check for its
        // end, as droppedConnectionEndsProcessGroup() does with the newline.
        frames.append({bytes.at(at), bytes.mid(at + 5, length)});
        at += 5 + length;
    }
    return frames;
}

QByteArray headerLine(const QString &program, const QStringList &arguments)
{
    // With nullStdin set, the program gets no input from the socket, so a test on a bare socket
    // has nothing to send after this line.
    const QJsonObject header{{"program", program}, {"arguments", QJsonArray::fromStringList(arguments)},
                             {"nullStdin", true}};
    // Compact JSON holds no raw line break, even when an argument does, so the newline added here
    // is the one that ends the header.
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n';
}

// Whether a process of that number runs on the bridge's side (a zombie counts as ended).
bool processRuns(const QString &pid)
{
    HostProcess probe;
    // "stat=" prints the state without a heading. For a process that is gone ps prints nothing,
    // grep finds no line and exits with 1; for a zombie the one line holds a Z and -v drops it,
    // with the same result.
    probe.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                       QStringLiteral("ps -o stat= -p %1 | grep -qv Z").arg(pid)});
    return probe.waitForFinished(runTimeoutMs) && probe.exitCode() == 0;
}

void bothWays()
{
    QTest::addColumn<bool>("throughBridge");
    QTest::newRow("bridge") << true;
    QTest::newRow("local") << false;
}

} // namespace

// The columns of runsProgram_data() carry these types, so the meta-type system must know them. The
// macro has to stand in the global namespace, hence after the unnamed one.
Q_DECLARE_METATYPE(QProcessEnvironment)
Q_DECLARE_METATYPE(QProcess::ProcessChannelMode)

class HostBridgeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runsProgram_data();
    void runsProgram();
    void quickProgramsAreSeenToEnd_data();
    void quickProgramsAreSeenToEnd();
    void destroyedWhileRunningEndsProgram_data();
    void destroyedWhileRunningEndsProgram();
    void signalsEndProgram_data();
    void signalsEndProgram();
    void deliversThroughEventLoop();
    void wrongTokenRunsNothing();
    void droppedConnectionEndsProcessGroup();

private:
    // Starts the bridge of this test; empty when it started, else why not.
    QString startOwnBridge();

    // These three stay null when the test runner gave the bridge; cleanupTestCase() then has
    // nothing to undo.
    std::unique_ptr<QProcess> m_ownBridge;
    std::unique_ptr<ScopedVariable> m_ownAddress;
    std::unique_ptr<ScopedVariable> m_ownToken;
};

void HostBridgeTest::initTestCase()
{
    if (HostProcess::bridged())
        return;
#ifdef _WIN32
    // A skip in initTestCase() leaves out all the test functions of the class.
    QSKIP("no host bridge: run the tests under tests/support/with-host-bridge.sh");
#else
    // The reason comes back as text because QVERIFY2 returns just from the function it stands in;
    // inside the helper it would not leave initTestCase().
    const QString failure = startOwnBridge();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
#endif
}

QString HostBridgeTest::startOwnBridge()
{
    const QByteArray token = randomToken();
    m_ownBridge = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The bridge gets its token through its environment; this process sets its own copy further
    // down, once the bridge has answered.
    environment.insert(QString::fromLatin1(tokenVariable), QString::fromLatin1(token));
    m_ownBridge->setProcessEnvironment(environment);
    // Standard output stays readable here for the port line, while the bridge's errors show up in
    // the test's own output.
    m_ownBridge->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_ownBridge->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVIK_TEST_SUPPORT_DIR "/host_bridge.py")});
    // The port line may arrive in pieces, so reading waits until a whole line is there. The wait
    // fails when the bridge ends early or stays silent for the time limit.
    while (!m_ownBridge->canReadLine()) {
        if (!m_ownBridge->waitForReadyRead(runTimeoutMs))
            return QStringLiteral("the bridge gave no port: ") + m_ownBridge->errorString();
    }
    const QByteArray line = m_ownBridge->readLine().trimmed();
    if (!line.startsWith("PORT "))
        return QStringLiteral("the bridge said: ") + QString::fromUtf8(line);
    m_ownAddress = std::make_unique<ScopedVariable>(bridgeVariable, "127.0.0.1:" + line.mid(5));
    m_ownToken = std::make_unique<ScopedVariable>(tokenVariable, token);
    return {};
}

void HostBridgeTest::cleanupTestCase()
{
    // This also runs after a failed initTestCase(), when the bridge may exist without the two
    // variables; resetting a null pointer does nothing.
    m_ownAddress.reset();
    m_ownToken.reset();
    if (m_ownBridge) {
        m_ownBridge->terminate();
        QVERIFY(m_ownBridge->waitForFinished(runTimeoutMs));
    }
}

void HostBridgeTest::runsProgram_data()
{
    QTest::addColumn<bool>("throughBridge");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("stdinBytes");
    QTest::addColumn<bool>("nullStdin");
    QTest::addColumn<QProcessEnvironment>("additions");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QProcess::ProcessChannelMode>("channels");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QByteArray>("stdoutBytes");
    QTest::addColumn<QByteArray>("stderrBytes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");

    const QString sh = QStringLiteral("sh");
    const auto script = [](const char *text) { return QStringList{QStringLiteral("-c"), QLatin1String(text)}; };
    const auto variable = [](const char *name, const char *value) {
        QProcessEnvironment environment;
        environment.insert(QLatin1String(name), QLatin1String(value));
        return environment;
    };
    const QProcessEnvironment none;
    const QString here;
    const auto separate = QProcess::SeparateChannels;
    // Counting numbers make every stretch of the text different, so a lost or swapped piece shows
    // up in the comparison. At a megabyte or more the text exceeds a pipe's usual buffer, so input
    // and output have to flow at the same time.
    QByteArray megabyte;
    for (int i = 0; megabyte.size() < (1 << 20); ++i)
        megabyte += QByteArray::number(i) + ' ';

    for (const bool bridge : {true, false}) {
        // Fills the first column; each row below must stream the other twelve in the order of the
        // addColumn() calls above.
        const auto row = [bridge](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", bridge ? "bridge" : "local", name) << bridge;
        };
        row("stdin echoed") << sh << script("cat") << QByteArray("hola\nadiós\n") << false << none << here
                            << separate << true << QByteArray("hola\nadiós\n") << QByteArray() << 0 << false;
        row("a megabyte echoed") << sh << script("cat") << megabyte << false << none << here << separate << true
                                 << megabyte << QByteArray() << 0 << false;
        row("exit code") << sh << script("echo fin; exit 7") << QByteArray() << false << none << here << separate
                         << true << QByteArray("fin\n") << QByteArray() << 7 << false;
        row("separate channels") << sh << script("echo out; echo err >&2") << QByteArray() << false << none << here
                                 << separate << true << QByteArray("out\n") << QByteArray("err\n") << 0 << false;
        // Both streams share one channel here, so the order of the three lines is fixed and can be
        // compared. With separate channels there is no order between them.
        row("merged channels") << sh << script("echo out; echo err >&2; echo out2") << QByteArray() << false << none
                               << here << QProcess::MergedChannels << true << QByteArray("out\nerr\nout2\n")
                               << QByteArray() << 0 << false;
        // The shell sends the signal to itself. As with QProcess on Unix, the exit code of a crash
        // is the signal's number, 11 for SIGSEGV, and the output written before it must still
        // arrive.
        row("crash") << sh << script("echo antes; kill -SEGV $$") << QByteArray() << false << none << here << separate
                     << true << QByteArray("antes\n") << QByteArray() << 11 << true;
        // runsProgram() returns after checking the failed start, so the values after `starts` are
        // mere fillers.
        row("no such program") << QStringLiteral("/nonexistent/orvik-program") << QStringList() << QByteArray()
                               << false << none << here << separate << false << QByteArray() << QByteArray() << 0
                               << false;
        // cat meets the end of its input at once although the test neither writes nor closes
        // anything; if it did not, "fin" would never be printed.
        row("null stdin") << sh << script("cat; echo fin") << QByteArray() << true << none << here << separate << true
                          << QByteArray("fin\n") << QByteArray() << 0 << false;
        row("environment addition") << sh << script("echo \"$ORVIK_PROBE\"") << QByteArray() << false
                                    << variable("ORVIK_PROBE", "valor con espacios") << here << separate << true
                                    << QByteArray("valor con espacios\n") << QByteArray() << 0 << false;
        row("working folder") << sh << script("pwd") << QByteArray() << false << none << QStringLiteral("/usr/bin")
                              << separate << true << QByteArray("/usr/bin\n") << QByteArray() << 0 << false;
    }
    // Only the bridge knows Wine's paths, and only it holds the token.
    const auto bridgeRow = [](const char *name) -> QTestData & { return QTest::addRow("bridge, %s", name) << true; };
    // The second "sh" becomes $0, so "$@" starts at the first path. A Z: path is expected to be
    // translated at the start of an argument and after '=', ':' or ',', so "x,Z:\g\h,Z:/i" becomes
    // "x,/g/h,/i". After a space, as in "ls Z:\j", and for another drive, as in "C:\k", the text
    // must stay as it is.
    bridgeRow("Z: paths in arguments")
        << sh
        << QStringList{QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$@\""), QStringLiteral("sh"),
                       QStringLiteral("Z:\\tmp\\a b\\c"), QStringLiteral("Z:/tmp/d"), QStringLiteral("--file=Z:\\e"),
                       QStringLiteral("file:Z:\\f"), QStringLiteral("x,Z:\\g\\h,Z:/i"), QStringLiteral("ls Z:\\j"),
                       QStringLiteral("C:\\k")}
        << QByteArray() << false << none << here << separate << true
        << QByteArray("/tmp/a b/c\n/tmp/d\n--file=/e\nfile:/f\nx,/g/h,/i\nls Z:\\j\nC:\\k\n") << QByteArray() << 0
        << false;
    // Values of added variables and the working folder follow the same translation as arguments,
    // including a list separated by commas.
    bridgeRow("Z: paths in environment and working folder")
        << sh << script("echo \"$ORVIK_PROBE\"; pwd") << QByteArray() << false
        << variable("ORVIK_PROBE", "Z:\\tmp\\x,Z:/y") << QStringLiteral("Z:\\usr\\bin") << separate << true
        << QByteArray("/tmp/x,/y\n/usr/bin\n") << QByteArray() << 0 << false;
    // The form ${NAME-none} gives "none" just for a variable that is not set. One set to an empty
    // value would print an empty line and fail the row.
    bridgeRow("token kept from the program") << sh << script("echo \"${ORVIK_HOST_BRIDGE_TOKEN-none}\"")
                                             << QByteArray() << false << none << here << separate << true
                                             << QByteArray("none\n") << QByteArray() << 0 << false;
}

void HostBridgeTest::runsProgram()
{
    QFETCH(bool, throughBridge);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, stdinBytes);
    QFETCH(bool, nullStdin);
    QFETCH(QProcessEnvironment, additions);
    QFETCH(QString, workingDirectory);
    QFETCH(QProcess::ProcessChannelMode, channels);
    QFETCH(bool, starts);
    QFETCH(QByteArray, stdoutBytes);
    QFETCH(QByteArray, stderrBytes);
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
#ifdef _WIN32
    if (!throughBridge)
        QSKIP("Linux programs run only through the bridge here");
#endif
    // This chooses the way: a bridge row sets the address to the value it already has, a local row
    // removes it. Declared before the process, it is destroyed after it, so the choice holds for
    // the process's whole life.
    const ScopedVariable local(bridgeVariable, throughBridge ? qgetenv(bridgeVariable) : QByteArray());

    HostProcess process;
    process.setProcessChannelMode(channels);
    if (nullStdin)
        process.setStandardInputFile(QProcess::nullDevice());
    process.setEnvironmentAdditions(additions);
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);

    QCOMPARE(process.waitForStarted(runTimeoutMs), starts);
    if (!starts) {
        QCOMPARE(process.state(), QProcess::NotRunning);
        QVERIFY(!process.errorString().isEmpty());
        // Nothing ever ran, so there is no end to wait for and the call must report false.
        QVERIFY(!process.waitForFinished(runTimeoutMs));
        return;
    }
    QCOMPARE(process.state(), QProcess::Running);
    if (!nullStdin) {
        process.write(stdinBytes);
        // Without this, cat would go on waiting for input and the wait for its end would run out.
        process.closeWriteChannel();
    }
    QVERIFY(process.waitForFinished(runTimeoutMs));
    const QByteArray out = process.readAllStandardOutput();
    // The message shows the first 200 bytes at most, which keeps a failure of the megabyte row
    // readable.
    QVERIFY2(out == stdoutBytes, out.left(200).constData());
    if (channels != QProcess::MergedChannels) // QProcess has no error channel then
        QCOMPARE(process.readAllStandardError(), stderrBytes);
    QCOMPARE(process.exitStatus(), crashed ? QProcess::CrashExit : QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(process.state(), QProcess::NotRunning);
}

void HostBridgeTest::quickProgramsAreSeenToEnd_data()
{
    bothWays();
}

// A program that ends at once may have its output and its end taken while start() waits for it to start; the
// waits that follow still report both, as they would for a pipe. Many runs, as the moment varies.
void HostBridgeTest::quickProgramsAreSeenToEnd()
{
    QFETCH(bool, throughBridge);
#ifdef _WIN32
    if (!throughBridge)
        QSKIP("Linux programs run only through the bridge here");
#endif
    const ScopedVariable local(bridgeVariable, throughBridge ? qgetenv(bridgeVariable) : QByteArray());
    // Each run echoes its own number, so output from one run cannot pass for that of another.
    for (int run = 0; run < 20; ++run) {
        HostProcess process;
        process.start(QStringLiteral("echo"), {QString::number(run)});
        QVERIFY(process.waitForStarted(runTimeoutMs));
        // echo may have ended by now, yet the process has to count as running until a later wait
        // reports its end.
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(process.waitForReadyRead(runTimeoutMs));
        QCOMPARE(process.readLine(), QByteArray::number(run) + '\n');
        QVERIFY(process.waitForFinished(runTimeoutMs));
        QCOMPARE(process.exitCode(), 0);
    }
}

void HostBridgeTest::destroyedWhileRunningEndsProgram_data()
{
    bothWays();
}

// As with QProcess, the program is gone once its HostProcess is.
void HostBridgeTest::destroyedWhileRunningEndsProgram()
{
    QFETCH(bool, throughBridge);
#ifdef _WIN32
    if (!throughBridge)
        QSKIP("Linux programs run only through the bridge here");
#endif
    // Kept outside the block, as the number is needed after the process object is gone.
    QString pid;
    {
        const ScopedVariable local(bridgeVariable, throughBridge ? qgetenv(bridgeVariable) : QByteArray());
        HostProcess process;
        // exec keeps the process number, so the one that $$ printed is that of sleep itself, with
        // no shell left in between.
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$; exec sleep 600")});
        QVERIFY(process.waitForReadyRead(runTimeoutMs));
        pid = QString::fromLatin1(process.readLine().trimmed());
        // Shows that the number is right and the program alive; without it the check after the
        // block would pass for any unused number.
        QVERIFY(processRuns(pid));
    }
    // Asked once and without polling, so the destructor has to return with the program already
    // ended. The ScopedVariable is gone too, and this probe runs with the restored address on both
    // rows.
    QVERIFY(!processRuns(pid));
}

void HostBridgeTest::signalsEndProgram_data()
{
    QTest::addColumn<bool>("throughBridge");
    QTest::addColumn<bool>("terminate");
    QTest::addColumn<int>("signal");
    for (const bool bridge : {true, false}) {
        const char *way = bridge ? "bridge" : "local";
        // The last column is the signal's number on Linux: 9 is SIGKILL, 15 is SIGTERM.
        QTest::addRow("%s, kill", way) << bridge << false << 9;
        QTest::addRow("%s, terminate", way) << bridge << true << 15;
    }
}

// A program waiting on its input ends as QProcess's kill() and terminate() end it: with that signal.
void HostBridgeTest::signalsEndProgram()
{
    QFETCH(bool, throughBridge);
    QFETCH(bool, terminate);
    QFETCH(int, signal);
#ifdef _WIN32
    if (!throughBridge)
        QSKIP("Linux programs run only through the bridge here");
#endif
    const ScopedVariable local(bridgeVariable, throughBridge ? qgetenv(bridgeVariable) : QByteArray());
    HostProcess process;
    // The line tells the test that the shell is running before a signal is sent. exec then puts
    // cat in the shell's place, so the signal reaches the program that waits on the input.
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo listo; exec cat")});
    QVERIFY(process.waitForReadyRead(runTimeoutMs));
    QCOMPARE(process.readLine(), QByteArray("listo\n"));

    terminate ? process.terminate() : process.kill();

    QVERIFY(process.waitForFinished(runTimeoutMs));
    // Ending by a signal counts as a crash even when terminate() asked for it, and the exit code
    // then holds the signal's number.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), signal);
}

// As ProcessChannel uses it: no waiting calls, only signals from the event loop.
void HostBridgeTest::deliversThroughEventLoop()
{
    HostProcess process;
    // Both spies are connected before start(), so no signal can be missed.
    QSignalSpy output(&process, &HostProcess::readyReadStandardOutput);
    QSignalSpy finished(&process, &HostProcess::finished);
    process.start(QStringLiteral("cat"));

    // Written right after start(), with no wait for the program to be running; the bytes have to
    // reach it all the same.
    process.write("primera\n");
    QVERIFY(output.wait(runTimeoutMs));
    QByteArray received = process.readAll();
    // The first signal may announce just a part of the line, so the rest is collected while the
    // event loop runs, until the 8 bytes of "primera\n" are there.
    QVERIFY(QTest::qWaitFor([&] { return (received += process.readAll()).size() >= 8; }, runTimeoutMs));
    QCOMPARE(received, QByteArray("primera\n"));
    process.write("segunda");
    process.closeWriteChannel();

    QVERIFY(finished.wait(runTimeoutMs));
    // Nothing read this output before the end, so it must still be readable after finished().
    QCOMPARE(process.readAll(), QByteArray("segunda"));
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(finished.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
}

// Connects a socket of the test's own to the bridge, as a client that is not HostProcess.
bool connectToBridge(QTcpSocket &socket)
{
    const QByteArray address = qgetenv(bridgeVariable);
    const qsizetype colon = address.lastIndexOf(':');
    socket.connectToHost(QString::fromLatin1(address.left(colon)), address.mid(colon + 1).toUShort());
    return socket.waitForConnected(runTimeoutMs);
}

// Reads until `enough` holds for what came, or the bridge closed the connection.
QByteArray receive(QTcpSocket &socket, const std::function<bool(const QByteArray &)> &enough)
{
    // One deadline covers all the rounds of the loop, so a peer that sends a few bytes at a time
    // cannot stretch the wait.
    const QDeadlineTimer deadline(runTimeoutMs);
    QByteArray received;
    while (!enough(received) && socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        // Read even when the wait failed, so bytes that came together with the closing of the
        // connection are kept.
        received += socket.readAll();
    }
    return received;
}

void HostBridgeTest::wrongTokenRunsNothing()
{
    QTemporaryDir folder;
    // Both attempts would create this same file, so its absence at the end speaks for the two of
    // them.
    const QString marker = folder.filePath(QStringLiteral("ran"));
    // Taken before `wrong` replaces the variable below. A token of hex digits never ends in x, so
    // its last character turns into x; the y serves a token from the runner that ends in x
    // already.
    const QByteArray goodToken = qgetenv(tokenVariable);
    QTcpSocket socket;
    QVERIFY(connectToBridge(socket));

    // One character off: a comparison that stopped early would let it through.
    socket.write(goodToken.left(goodToken.size() - 1) + (goodToken.endsWith('x') ? "y\n" : "x\n")
                 + headerLine(QStringLiteral("touch"), {marker}));
    // This condition never holds, so reading goes on until the bridge closes the connection or the
    // time runs out. The check of the socket's state below tells the two apart.
    const QByteArray received = receive(socket, [](const QByteArray &) { return false; });
    // The second attempt goes through HostProcess, with a token that differs in length as well.
    const ScopedVariable wrong(tokenVariable, "not-the-token-of-this-bridge");
    HostProcess process;
    process.start(QStringLiteral("touch"), {marker});

    // The refusal must be silent: not a single frame comes back to a client without the token.
    QCOMPARE(received, QByteArray());
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!process.waitForStarted(runTimeoutMs));
    QVERIFY2(process.errorString().contains(QLatin1String("ORVIK_HOST_BRIDGE_TOKEN")), qPrintable(process.errorString()));
    QVERIFY(!QFile::exists(marker));
}

// A test that dies mid-run leaves nothing behind: its connection's end kills the program and what it started.
void HostBridgeTest::droppedConnectionEndsProcessGroup()
{
    QTcpSocket socket;
    QVERIFY(connectToBridge(socket));
    // $! is the number of the sleep in the background and $$ that of the shell, so the output
    // looks like "4712 4711". wait keeps the shell alive beside its child, which gives the test
    // two processes to watch.
    socket.write(qgetenv(tokenVariable) + '\n'
                 + headerLine(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $! $$; wait")}));
    // framesIn() also returns a payload that is still incomplete, so the newline is what shows
    // that both numbers have arrived.
    const QByteArray received = receive(socket, [](const QByteArray &bytes) {
        const auto frames = framesIn(bytes);
        return frames.size() >= 2 && frames.at(1).second.endsWith('\n');
    });
    const auto frames = framesIn(received);
    QVERIFY2(frames.size() >= 2 && frames.at(0).first == 'S' && frames.at(1).first == 'O', received.constData());
    const QStringList pids = QString::fromLatin1(frames.at(1).second).simplified().split(u' ');
    QCOMPARE(pids.size(), 2);
    // The first frame, of type 'S', carries the number of the started program, which has to be the
    // one the shell prints for itself.
    QCOMPARE(pids.at(1), QString::fromLatin1(frames.at(0).second));
    QVERIFY(processRuns(pids.at(0)) && processRuns(pids.at(1)));

    // abort() closes the socket at once, without telling the bridge to end the program, much as
    // when the client's process dies.
    socket.abort();

    // The bridge notices the lost connection in its own time, so this check polls, unlike the one
    // after a HostProcess is destroyed.
    QVERIFY(QTest::qWaitFor([&] { return !processRuns(pids.at(0)) && !processRuns(pids.at(1)); }, runTimeoutMs));
}

// The tests need an event loop for signals and timers but no windows, so an application object
// without a GUI is enough.
QTEST_GUILESS_MAIN(HostBridgeTest)
#include "host_bridge_test.moc"
