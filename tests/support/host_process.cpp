/*
 * Runs Linux programs for the tests, either as a local QProcess or over TCP through a bridge,
 * behind one interface. start() chooses and sets m_local or m_bridge; later calls go to m_local
 * when it is set and otherwise work on the bridged state. There, requests leave through
 * sendFrame(), while takeFrames() cuts the received bytes into frames and takeFrame() turns them
 * into state, output and signals. This happens in the event loop or inside waitUntil(), so the
 * bridged state lags behind the program until one of them runs. Options must be set before
 * start().
 */
#include "host_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtEndian>

#include <cstdio>
#include <utility>

namespace {

constexpr char bridgeVariable[] = "ORVIK_HOST_BRIDGE";
constexpr char tokenVariable[] = "ORVIK_HOST_BRIDGE_TOKEN";

// Frames to the bridge.
constexpr char stdinData = 'I', stdinClosed = 'E', killRequest = 'K', terminateRequest = 'T';
// Frames from the bridge.
constexpr char started = 'S', failedToStart = 'F', stdoutData = 'O', stderrData = 'R', processFinished = 'X';
constexpr qsizetype frameHeaderSize = 5;

// Covers connecting and the bridge's first answer together, since waitUntil() spends one deadline
// on both.
constexpr int startTimeoutMs = 30000;
constexpr int stopTimeoutMs = 5000;

// Type byte, then the data's length as four big-endian bytes, then the data: 'I' with "hi" becomes
// 'I' 00 00 00 02 'h' 'i', 7 bytes. takeFrames() reads the same layout.
QByteArray frame(char type, const QByteArray &data)
{
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    return type + QByteArray(length, 4) + data;
}

// Cuts the first line off the buffer, its newline included: "a\nb" gives "a\n" and leaves "b".
// Without a newline the whole rest is returned, so a caller who wants full lines asks
// canReadLine() first.
QByteArray takeLine(QByteArray &buffer)
{
    const qsizetype newline = buffer.indexOf('\n');
    const qsizetype size = newline < 0 ? buffer.size() : newline + 1;
    const QByteArray line = buffer.left(size);
    buffer.remove(0, size);
    return line;
}

void forwardToStderr(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QString linuxSidePath(const QString &path)
{
#ifdef Q_OS_WIN
    // The slash after the colon is required: "Z:\home\x" becomes "/home/x", while the
    // drive-relative "Z:x" has no place under the root and is left alone.
    const bool onLinuxRoot = path.size() >= 3 && path.at(0).toUpper() == u'Z' && path.at(1) == u':'
                             && (path.at(2) == u'/' || path.at(2) == u'\\');
    if (onLinuxRoot)
        return QString(path.mid(2)).replace(u'\\', u'/');
#endif
    return path;
}

std::optional<QByteArray> runOnLinuxSide(const QString &program, const QStringList &arguments,
                                         const QByteArray &input)
{
    HostProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    // A program that never started needs no check of its own: waitForFinished() is false for it.
    // One still running after the 20 seconds is killed when `process` is destroyed on return.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool setLinuxPermissions(const QString &path, QFileDevice::Permissions permissions)
{
    if (!HostProcess::bridged())
        return QFile::setPermissions(path, permissions);
    // One octal digit each for owner, group and others, as chmod takes them.
    const auto digit = [permissions](QFileDevice::Permission read, QFileDevice::Permission write,
                                     QFileDevice::Permission exe) {
        // Read and write without execute give 4 + 2 + 0 = 6, so a file open to its owner alone
        // ends up with mode "600".
        return QString::number((permissions.testFlag(read) ? 4 : 0) + (permissions.testFlag(write) ? 2 : 0)
                               + (permissions.testFlag(exe) ? 1 : 0));
    };
    const QString mode = digit(QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner)
                         + digit(QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup)
                         + digit(QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther);
    return runOnLinuxSide(QStringLiteral("chmod"), {mode, path}).has_value();
}

qint64 linuxFileSize(const QString &path)
{
    if (!HostProcess::bridged())
        return QFileInfo(path).size();
    const std::optional<QByteArray> size = runOnLinuxSide(QStringLiteral("stat"), {QStringLiteral("--format=%s"), path});
    // stat ends its output with a newline, which has to go before the number is parsed. -1 means
    // that stat failed, so it stays distinct from an empty file's 0.
    return size ? size->trimmed().toLongLong() : -1;
}

HostProcess::HostProcess(QObject *parent) : QObject(parent) {}

HostProcess::~HostProcess()
{
    if (m_local) {
        // Disconnected before the kill, so that the end it causes does not emit finished() from an
        // object being destroyed.
        m_local->disconnect(this);
        if (m_local->state() != QProcess::NotRunning) {
            m_local->kill();
            m_local->waitForFinished(stopTimeoutMs);
        }
    }
    if (m_bridge) {
        // Frames are still taken while the program is killed, but nobody hears of them any more.
        blockSignals(true);
        if (m_state != QProcess::NotRunning) {
            sendFrame(killRequest);
            waitUntil([this] { return m_state == QProcess::NotRunning; }, stopTimeoutMs);
        }
        // Only after the wait above, which needs the readyRead connection to take the end frame,
        // and before abort(), whose disconnected signal would otherwise reach onBridgeLost().
        m_bridge->disconnect(this);
        // The bridge ends whatever is left of the program's process group with the connection.
        m_bridge->abort();
    }
}

bool HostProcess::bridged()
{
    // An empty variable counts as unset. start() reads this once to choose the way; afterwards
    // m_local and m_bridge tell which one was taken.
    return !qEnvironmentVariableIsEmpty(bridgeVariable);
}

void HostProcess::setProcessChannelMode(QProcess::ProcessChannelMode mode)
{
    m_channelMode = mode;
}

void HostProcess::setStandardInputFile(const QString &fileName)
{
    Q_ASSERT(fileName == QProcess::nullDevice());
    // Only the wish for a null device is kept, not its name: a local start uses this system's own,
    // and the bridge is sent a flag.
    m_nullStdin = true;
}

void HostProcess::setWorkingDirectory(const QString &directory)
{
    m_workingDirectory = directory;
}

void HostProcess::setEnvironmentAdditions(const QProcessEnvironment &additions)
{
    m_additions = additions;
}

void HostProcess::start(const QString &program, const QStringList &arguments)
{
    if (bridged())
        startThroughBridge(program, arguments);
    else
        startLocally(program, arguments);
}

void HostProcess::startLocally(const QString &program, const QStringList &arguments)
{
    m_local = std::make_unique<QProcess>();
    m_local->setProcessChannelMode(m_channelMode);
    if (m_nullStdin)
        m_local->setStandardInputFile(QProcess::nullDevice());
    if (!m_workingDirectory.isEmpty())
        m_local->setWorkingDirectory(m_workingDirectory);
    // An environment given to QProcess replaces the inherited one completely, so the additions are
    // laid over a copy of the system's. With none, QProcess is left to inherit as usual.
    if (!m_additions.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(m_additions);
        m_local->setProcessEnvironment(environment);
    }
    connect(m_local.get(), &QProcess::readyReadStandardOutput, this, &HostProcess::readyReadStandardOutput);
    connect(m_local.get(), &QProcess::finished, this, &HostProcess::finished);
    m_local->start(program, arguments);
}

void HostProcess::startThroughBridge(const QString &program, const QStringList &arguments)
{
    const QString address = qEnvironmentVariable(bridgeVariable);
    // Split at the last colon, so that a host which itself contains colons stays whole:
    // "host:7000" gives "host" and 7000.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    m_bridge = std::make_unique<QTcpSocket>();
    // Set before connecting, because onBridgeLost() ignores a loss while the state is NotRunning,
    // and a refused connection would then go unnoticed.
    m_state = QProcess::Starting;
    connect(m_bridge.get(), &QTcpSocket::readyRead, this, &HostProcess::takeFrames);
    connect(m_bridge.get(), &QTcpSocket::disconnected, this, &HostProcess::onBridgeLost);
    // A connection that never stood reports only an error, an established one can report an error
    // and then a disconnect. The first call leaves NotRunning, so a second does nothing.
    connect(m_bridge.get(), &QTcpSocket::errorOccurred, this, &HostProcess::onBridgeLost);
    m_bridge->connectToHost(address.left(colon), address.mid(colon + 1).toUShort());
    // Buffered by the socket until it is connected.
    m_bridge->write(qgetenv(tokenVariable) + '\n' + header(program, arguments) + '\n');
    // As QProcess on Unix, which returns from start() with the program running or failed: callers write to it
    // and check state() at once. Frames after "started" wait for the next wait or the event loop, where QProcess
    // would notice output and an end too.
    waitUntil([this] { return m_state != QProcess::Starting; }, startTimeoutMs);
    // Still Starting means that time ran out. The state changes before abort(), so that
    // onBridgeLost() returns at once and the message set here is kept.
    if (m_state == QProcess::Starting) {
        m_errorString = QStringLiteral("host bridge at %1 did not answer").arg(address);
        m_state = QProcess::NotRunning;
        m_bridge->abort();
    }
    // Bytes that came along with the first answer are already out of the socket, so no further
    // readyRead would announce them. The queued call takes them once the caller is back in its
    // event loop.
    if (!m_received.isEmpty())
        QMetaObject::invokeMethod(this, &HostProcess::takeFrames, Qt::QueuedConnection);
}

// Compact JSON escapes line breaks inside strings, so the header is one line and the newline
// written after it marks its end.
QByteArray HostProcess::header(const QString &program, const QStringList &arguments) const
{
    QJsonObject environment;
    for (const QString &name : m_additions.keys())
        environment.insert(name, m_additions.value(name));
    // Forwarding is not asked of the bridge: the forwarded modes also go out as "separate", and
    // takeFrame() passes standard error on from this side.
    const bool merged = m_channelMode == QProcess::MergedChannels;
    const QJsonObject header{{"program", program},
                             {"arguments", QJsonArray::fromStringList(arguments)},
                             {"environment", environment},
                             {"workingDirectory", m_workingDirectory},
                             {"nullStdin", m_nullStdin},
                             {"channels", merged ? "merged" : "separate"}};
    return QJsonDocument(header).toJson(QJsonDocument::Compact);
}

// A socket that is still connecting buffers the frame; with no connection it is dropped, so
// callers need not check first.
void HostProcess::sendFrame(char type, const QByteArray &data)
{
    if (m_bridge && m_bridge->state() != QAbstractSocket::UnconnectedState)
        m_bridge->write(frame(type, data));
}

void HostProcess::takeFrames()
{
    m_received += m_bridge->readAll();
    while (!m_broken && m_received.size() >= frameHeaderSize) {
        // The length starts after the type byte. For 'O' 00 00 00 02 "hi" the frame is complete at
        // 5 + 2 = 7 bytes; with 6 the loop leaves them in m_received until more arrive.
        const qsizetype length = qFromBigEndian<quint32>(m_received.constData() + 1);
        if (m_received.size() < frameHeaderSize + length)
            return;
        const char type = m_received.at(0);
        const QByteArray data = m_received.mid(frameHeaderSize, length);
        // Removed before it is handled: a slot called from takeFrame() may wait on this object and
        // so enter takeFrames() again, which must find the next frame and not this one.
        m_received.remove(0, frameHeaderSize + length);
        // Remembered before takeFrame() changes it. If "started" and "finished" arrive together,
        // the first is taken and the second stays in m_received, so start() returns with the state
        // Running.
        const bool starting = m_state == QProcess::Starting;
        takeFrame(type, data);
        if (starting)
            return; // start() is done: see there
    }
}

void HostProcess::takeFrame(char type, const QByteArray &data)
{
    switch (type) {
    case started:
        m_state = QProcess::Running;
        break;
    // No finished() signal here and m_finished stays false, so waitForFinished() tells a failed
    // start from a program that ran.
    case failedToStart:
        m_state = QProcess::NotRunning;
        m_errorString = QString::fromUtf8(data);
        break;
    case stdoutData:
        // Stored and flagged before the signal, so that a slot can read the output at once.
        m_stdout += data;
        m_unseenOutput = true;
        emit readyReadStandardOutput();
        break;
    case stderrData:
        if (m_channelMode == QProcess::ForwardedErrorChannel || m_channelMode == QProcess::ForwardedChannels)
            forwardToStderr(data);
        else
            m_stderr += data;
        break;
    case processFinished:
        onBridgeFinished(data);
        break;
    default:
        // Nothing after it can be framed right: the rest of the connection is ignored.
        m_errorString = QStringLiteral("unknown frame from the host bridge");
        m_broken = true;
        if (m_state == QProcess::Running)
            endBridged(-1, QProcess::CrashExit);
        m_state = QProcess::NotRunning;
    }
}

void HostProcess::onBridgeFinished(const QByteArray &data)
{
    const QJsonObject result = QJsonDocument::fromJson(data).object();
    const bool crashed = result.value(QLatin1String("crashed")).toBool();
    // Set before endBridged() emits finished(), whose slots may ask for errorString().
    if (crashed)
        m_errorString = QStringLiteral("the process crashed");
    endBridged(result.value(QLatin1String("exitCode")).toInt(), crashed ? QProcess::CrashExit : QProcess::NormalExit);
}

void HostProcess::onBridgeLost()
{
    if (m_state == QProcess::NotRunning)
        return;
    // The program's last frames can still lie unread in the socket when the connection drops.
    // Taking them first lets a reported end count as such and not as a crash.
    if (m_bridge->bytesAvailable() > 0)
        takeFrames();
    if (m_state == QProcess::NotRunning)
        return;
    const QString why = m_bridge->error() == QAbstractSocket::RemoteHostClosedError
        ? QStringLiteral("the bridge closed the connection (is ORVIK_HOST_BRIDGE_TOKEN the bridge's?)")
        : m_bridge->errorString();
    m_errorString = QStringLiteral("host bridge at %1: %2").arg(qEnvironmentVariable(bridgeVariable), why);
    // Lost before any answer is a failed start, handled like a failedToStart frame: no signal, and
    // m_finished stays false.
    if (m_state == QProcess::Starting) {
        m_state = QProcess::NotRunning;
        return;
    }
    endBridged(-1, QProcess::CrashExit);
}

// The one place that sets m_finished. The fields are complete before the signal goes out, so a
// slot sees NotRunning and the real exit code.
void HostProcess::endBridged(int exitCode, QProcess::ExitStatus status)
{
    m_state = QProcess::NotRunning;
    m_finished = true;
    m_exitCode = exitCode;
    m_exitStatus = status;
    emit finished(exitCode, status);
}

// Blocks on the bridge's socket, taking its frames, until `reached` holds, the connection ends or time is up.
bool HostProcess::waitUntil(const std::function<bool()> &reached, int msecs)
{
    // One deadline for the whole wait: if connecting takes 2000 of 30000 ms, 28000 remain for the
    // answer. A negative value waits without limit, as in Qt's own waits.
    const QDeadlineTimer deadline(msecs);
    // Frames left over from start() come first; the socket will not signal them again, so waiting
    // on it could block although the end is already here.
    if (m_bridge && !m_received.isEmpty())
        takeFrames();
    while (!reached()) {
        // The condition is asked once more on giving up, since the last wait may have fulfilled it
        // just as the connection ended.
        if (!m_bridge || m_bridge->state() == QAbstractSocket::UnconnectedState || deadline.hasExpired())
            return reached();
        const int remaining = int(deadline.remainingTime());
        if (m_bridge->state() == QAbstractSocket::ConnectedState)
            m_bridge->waitForReadyRead(remaining);
        else
            m_bridge->waitForConnected(remaining);
    }
    return true;
}

bool HostProcess::waitForStarted(int msecs)
{
    if (m_local)
        return m_local->waitForStarted(msecs);
    // Answers at once, and is false as well when the program's end has already been taken.
    Q_UNUSED(msecs) // start() has waited
    return m_state == QProcess::Running;
}

bool HostProcess::waitForReadyRead(int msecs)
{
    if (m_local)
        return m_local->waitForReadyRead(msecs);
    // Output that came while start() or another wait took frames is news to the caller, as it would be in a pipe.
    if (std::exchange(m_unseenOutput, false))
        return true;
    if (m_state == QProcess::NotRunning)
        return false;
    // Woken by the end too, so a program that exits without output does not use up the whole time.
    // If output and end come together, the output wins and the result is true.
    waitUntil([this] { return m_unseenOutput || m_state == QProcess::NotRunning; }, msecs);
    return std::exchange(m_unseenOutput, false);
}

bool HostProcess::waitForBytesWritten(int msecs)
{
    if (m_local)
        return m_local->waitForBytesWritten(msecs);
    // False with nothing to send. True means that bytes went out towards the bridge, not that the
    // program has read them.
    return m_bridge && m_bridge->bytesToWrite() > 0 && m_bridge->waitForBytesWritten(msecs);
}

bool HostProcess::waitForFinished(int msecs)
{
    if (m_local)
        return m_local->waitForFinished(msecs);
    // An end that came while another call took frames counts, as QProcess notices an exit only when it waits.
    return waitUntil([this] { return m_state == QProcess::NotRunning; }, msecs) && m_finished;
}

qint64 HostProcess::write(const QByteArray &bytes)
{
    if (m_local)
        return m_local->write(bytes);
    if (m_state == QProcess::NotRunning)
        return -1;
    // Frames keep their order on the connection, so input written before closeWriteChannel()
    // reaches the bridge ahead of the close.
    sendFrame(stdinData, bytes);
    return bytes.size();
}

void HostProcess::closeWriteChannel()
{
    if (m_local)
        m_local->closeWriteChannel();
    else
        sendFrame(stdinClosed);
}

bool HostProcess::canReadLine() const
{
    return m_local ? m_local->canReadLine() : m_stdout.contains('\n');
}

QByteArray HostProcess::readLine()
{
    if (m_local)
        return m_local->readLine();
    const QByteArray line = takeLine(m_stdout);
    // Remaining output keeps the flag if it was set: after "a\n" is read from "a\nb\n", the next
    // waitForReadyRead() returns at once. Output that a wait has already reported is not reported
    // again, so callers should empty the buffer with canReadLine() and readLine().
    m_unseenOutput = m_unseenOutput && !m_stdout.isEmpty();
    return line;
}

QByteArray HostProcess::readAll()
{
    return readAllStandardOutput();
}

QByteArray HostProcess::readAllStandardOutput()
{
    if (m_local)
        return m_local->readAllStandardOutput();
    m_unseenOutput = false;
    // Hands over the buffer and leaves it empty, so each byte is returned once.
    return std::exchange(m_stdout, {});
}

QByteArray HostProcess::readAllStandardError()
{
    // Through the bridge this stays empty in the forwarded modes, where takeFrame() writes the
    // bytes to stderr without storing them.
    return m_local ? m_local->readAllStandardError() : std::exchange(m_stderr, {});
}

QProcess::ProcessState HostProcess::state() const
{
    // Through the bridge this can still say Running after the program ended, until its end frame
    // is taken.
    return m_local ? m_local->state() : m_state;
}

int HostProcess::exitCode() const
{
    // Reads 0, with NormalExit, before a bridged program has ended and after a failed start, so
    // check waitForFinished() first.
    return m_local ? m_local->exitCode() : m_exitCode;
}

QProcess::ExitStatus HostProcess::exitStatus() const
{
    return m_local ? m_local->exitStatus() : m_exitStatus;
}

QString HostProcess::errorString() const
{
    if (m_local)
        return m_local->errorString();
    return m_errorString.isEmpty() ? QStringLiteral("Unknown error") : m_errorString;
}

// Only a request: through the bridge the state changes when the end frame comes back, so wait for
// the end afterwards.
void HostProcess::kill()
{
    if (m_local)
        m_local->kill();
    else if (m_state != QProcess::NotRunning)
        sendFrame(killRequest);
}

void HostProcess::terminate()
{
    if (m_local)
        m_local->terminate();
    else if (m_state != QProcess::NotRunning)
        sendFrame(terminateRequest);
}
