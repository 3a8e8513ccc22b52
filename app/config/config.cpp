/*
 * Loads and saves the connection settings as separate text entries in the secure store, and parses
 * integers strictly. load reads each entry in turn, turning absent ones into empty text and an
 * unreadable port into the default; save writes the same keys back. isComplete then tells whether
 * the values are enough to attempt a login.
 */
#include "app/config/config.h"

#include "securestore/secure_store.h"

namespace {

// These names are the stored format: changing one makes values already saved under it unreachable.
const QString hostKey = QStringLiteral("vps_host");
const QString portKey = QStringLiteral("vps_port");
const QString usernameKey = QStringLiteral("vps_username");
const QString passwordKey = QStringLiteral("vps_password");
const QString startDirKey = QStringLiteral("vps_start_dir");
const QString keyPathKey = QStringLiteral("vps_key_path");
const QString keyPassphraseKey = QStringLiteral("vps_key_passphrase");
const QString useAgentKey = QStringLiteral("vps_use_agent");
const QString agentChosen = QStringLiteral("1");
const QString agentNotChosen = QStringLiteral("0");

// An absent entry and an empty one look the same to the caller.
QCoro::Task<QString> readText(SecureStore &store, const QString &key)
{
    const std::optional<QString> value = co_await store.read(key);
    co_return value.value_or(QString());
}

// The emptiness check is needed because all_of is true for an empty range. Only ASCII digits pass,
// not those of other scripts.
bool isDecimalDigits(QStringView digits)
{
    return !digits.isEmpty()
        && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isHexDigits(QStringView digits)
{
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// Magnitude of unsigned digits, or nothing when they are not digits of that base or do not fit 64 bits.
std::optional<quint64> readMagnitude(QStringView digits)
{
    // A bare "0x" is too short to count as hex, so it is tried as decimal and refused at the "x".
    const bool hex = digits.size() > 2 && digits[0] == u'0' && (digits[1] == u'x' || digits[1] == u'X');
    const QStringView body = hex ? digits.mid(2) : digits;
    // Checked before converting because toULongLong would itself accept a plus sign or surrounding
    // spaces, letting "++5" or "- 5" through.
    if (hex ? !isHexDigits(body) : !isDecimalDigits(body))
        return std::nullopt;
    bool ok = false;
    const quint64 magnitude = body.toULongLong(&ok, hex ? 16 : 10);
    return ok ? std::optional(magnitude) : std::nullopt;
}

} // namespace

std::optional<qint64> readInteger(const QString &text)
{
    QStringView rest = QStringView(text).trimmed();
    bool negative = false;
    // The sign comes off before the base is looked at, so "-0x10" reads as -16.
    if (!rest.isEmpty() && (rest[0] == u'+' || rest[0] == u'-')) {
        negative = rest[0] == u'-';
        rest = rest.mid(1);
    }
    const std::optional<quint64> magnitude = readMagnitude(rest);
    if (!magnitude)
        return std::nullopt;
    constexpr quint64 maxPositive = quint64(std::numeric_limits<qint64>::max());
    // The negative side reaches one further: 9223372036854775808 is accepted only with a minus
    // sign.
    if (*magnitude > maxPositive + (negative ? 1 : 0))
        return std::nullopt;
    // Negated while unsigned, where wrapping is defined; negating the lowest qint64's magnitude as
    // a signed number would overflow.
    return negative ? qint64(0 - *magnitude) : qint64(*magnitude);
}

FilesConfig::FilesConfig(QString host, qint64 port, QString username, QString password, QString startDir)
    : m_host(std::move(host))
    , m_port(port)
    , m_username(std::move(username))
    , m_password(std::move(password))
    , m_startDir(std::move(startDir))
{
}

FilesConfig::FilesConfig(QString host, qint64 port, QString username, QString password, QString startDir,
                         QString keyPath, QString keyPassphrase, bool useAgent)
    : FilesConfig(std::move(host), port, std::move(username), std::move(password), std::move(startDir))
{
    m_keyPath = std::move(keyPath);
    m_keyPassphrase = std::move(keyPassphrase);
    m_useAgent = useAgent;
}

bool FilesConfig::isComplete() const
{
    // One way to log in is enough. A passphrase alone does not count, as it only accompanies a
    // key.
    const bool canLogIn = !m_password.isEmpty() || !m_keyPath.isEmpty() || m_useAgent;
    return !m_host.isEmpty() && !m_username.isEmpty() && canLogIn;
}

// The store is held by reference across every co_await, so it must outlive the task.
QCoro::Task<FilesConfig> FilesConfig::load(SecureStore &store)
{
    QString host = co_await readText(store, hostKey);
    QString username = co_await readText(store, usernameKey);
    QString password = co_await readText(store, passwordKey);
    const QString portText = co_await readText(store, portKey);
    QString startDir = co_await readText(store, startDirKey);
    QString keyPath = co_await readText(store, keyPathKey);
    QString keyPassphrase = co_await readText(store, keyPassphraseKey);
    const QString agentText = co_await readText(store, useAgentKey);
    // Used when the port is absent, not a number or beyond 64 bits.
    const qint64 port = readInteger(portText).value_or(defaultPort);
    co_return FilesConfig(std::move(host), port, std::move(username), std::move(password), std::move(startDir),
                          std::move(keyPath), std::move(keyPassphrase), agentText == agentChosen);
}

QCoro::Task<void> FilesConfig::save(SecureStore &store) const
{
    // Copied first: the record may go away while the writes are under way.
    const FilesConfig values = *this;
    // The writes run one after another, so one that throws leaves the earlier keys updated and the
    // later ones as they were. Empty values are written too, replacing what was stored before.
    co_await store.write(hostKey, values.m_host);
    co_await store.write(portKey, QString::number(values.m_port));
    co_await store.write(usernameKey, values.m_username);
    co_await store.write(passwordKey, values.m_password);
    co_await store.write(startDirKey, values.m_startDir);
    co_await store.write(keyPathKey, values.m_keyPath);
    co_await store.write(keyPassphraseKey, values.m_keyPassphrase);
    // load compares with the same "1", so any other text, or none, means the agent is not used.
    co_await store.write(useAgentKey, values.m_useAgent ? agentChosen : agentNotChosen);
}
