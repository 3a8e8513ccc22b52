/*
 * Keeps the texts of the settings form, checks them and stores them. The constructor fills them
 * from earlier settings or defaults, and the setters announce real changes only. On save, validate
 * sets the error texts, configFromFields builds a trimmed FilesConfig, the store writes it and the
 * callback gets it. The key dialog and the store are awaited in coroutines, which look whether the
 * form still exists before they touch it again.
 */
#include "app/config/config_screen.h"

#include "app/config/form_field_accessible.h"

#include "native/key_file_dialog.h"
#include "securestore/secure_store.h"

#include <QFileInfo>
#include <QPointer>

namespace {

const QString requiredMessage = QStringLiteral("Requerido");
const QString invalidPortMessage = QStringLiteral("Puerto inválido");
constexpr qint64 lowestPort = 1;
constexpr qint64 highestPort = 65535;

QString requiredAfterTrimming(const QString &text)
{
    return text.trimmed().isEmpty() ? requiredMessage : QString();
}

QString required(const QString &text)
{
    // Not trimmed: spaces can belong to a password, so one made of spaces alone passes.
    return text.isEmpty() ? requiredMessage : QString();
}

QString portRule(const QString &text)
{
    // Hexadecimal reads too: "0x16" is 22 and passes, while "0" and "65536" read but fall outside
    // the range.
    const std::optional<qint64> port = readInteger(text.trimmed());
    return port && *port >= lowestPort && *port <= highestPort ? QString() : invalidPortMessage;
}

} // namespace

ConfigScreen::ConfigScreen(std::optional<FilesConfig> initial, SavedCallback onSaved, SecureStore &store,
                           QObject *parent)
    : QObject(parent)
    , m_onSaved(std::move(onSaved))
    , m_store(store)
    , m_host(initial ? initial->host() : QString())
    , m_port(QString::number(initial ? initial->port() : FilesConfig::defaultPort))
    , m_username(initial ? initial->username() : QString())
    , m_password(initial ? initial->password() : QString())
    , m_startDir(initial ? initial->startDir() : QString())
    , m_keyPath(initial ? initial->keyPath() : QString())
    , m_keyPassphrase(initial ? initial->keyPassphrase() : QString())
    , m_useAgent(initial && initial->useAgent())
{
    // Before the form's fields are made, so that they take the accessible that masks the hidden password.
    formfield::installAccessibility();
}

void ConfigScreen::setField(QString &field, const QString &text)
{
    // Without this, a control that writes back the text it was just given would set off another
    // round of signals.
    if (field == text)
        return;
    field = text;
    emit fieldsChanged();
}

void ConfigScreen::toggleObscure()
{
    m_obscure = !m_obscure;
    emit obscureChanged();
}

void ConfigScreen::togglePassphraseObscure()
{
    m_obscurePassphrase = !m_obscurePassphrase;
    emit obscureChanged();
}

QString ConfigScreen::keyFileName() const
{
    return QFileInfo(m_keyPath).fileName();
}

void ConfigScreen::setUseAgent(bool use)
{
    if (m_useAgent == use)
        return;
    m_useAgent = use;
    emit fieldsChanged();
}

void ConfigScreen::chooseKey()
{
    // A QCoro task starts at once and runs on after its Task object is dropped, so nothing waits
    // here.
    _chooseKey();
}

// One dialog at a time: a second press while it is open does nothing.
QCoro::Task<void> ConfigScreen::_chooseKey()
{
    if (m_choosingKey)
        co_return;
    m_choosingKey = true;
    QPointer<ConfigScreen> self(this);
    const std::optional<QString> chosen = co_await chooseKeyFile();
    if (!self)
        co_return;
    m_choosingKey = false;
    // No choice, or the same file again, leaves key and passphrase as they were.
    if (chosen && *chosen != m_keyPath) {
        m_keyPath = *chosen;
        m_keyPassphrase.clear(); // the passphrase of another key
        emit fieldsChanged();
    }
}

void ConfigScreen::removeKey()
{
    if (m_keyPath.isEmpty() && m_keyPassphrase.isEmpty())
        return;
    m_keyPath.clear();
    m_keyPassphrase.clear();
    emit fieldsChanged();
}

bool ConfigScreen::hasKeyLogin() const
{
    return !m_keyPath.isEmpty() || m_useAgent;
}

void ConfigScreen::save()
{
    _save();
}

// Runs every validator, so that all failing fields show their message after one press.
bool ConfigScreen::validate()
{
    m_hostError = requiredAfterTrimming(m_host);
    m_portError = portRule(m_port);
    m_usernameError = requiredAfterTrimming(m_username);
    // A key file or the agent can log in without a password.
    m_passwordError = hasKeyLogin() ? QString() : required(m_password);
    // The message of an earlier failed store goes away with the new attempt, before anything is
    // written.
    m_saveError.clear();
    emit errorsChanged();
    return m_hostError.isEmpty() && m_portError.isEmpty() && m_usernameError.isEmpty() && m_passwordError.isEmpty();
}

FilesConfig ConfigScreen::configFromFields() const
{
    // validate has already turned down a port that does not read, so the default is only a
    // fallback.
    const qint64 port = readInteger(m_port.trimmed()).value_or(FilesConfig::defaultPort);
    // A passphrase typed without a key file is not stored.
    const QString passphrase = m_keyPath.isEmpty() ? QString() : m_keyPassphrase;
    return FilesConfig(m_host.trimmed(), port, m_username.trimmed(), m_password, m_startDir.trimmed(), m_keyPath,
                       passphrase, m_useAgent);
}

void ConfigScreen::setSaving(bool saving)
{
    m_saving = saving;
    emit savingChanged();
}

QCoro::Task<void> ConfigScreen::_save()
{
    // m_saving comes first: a press during a save neither validates nor writes a second time.
    if (m_saving || !validate())
        co_return;
    setSaving(true);
    // A snapshot: edits made while the store writes reach neither the store nor the callback.
    const FilesConfig config = configFromFields();
    QPointer<ConfigScreen> self(this);
    try {
        co_await config.save(m_store);
    } catch (const SecureStoreError &error) {
        if (!self)
            co_return;
        m_saveError = QStringLiteral("No se pudieron guardar los datos: ") + error.message();
        emit errorsChanged();
        setSaving(false);
        co_return;
    }
    // The button stays in its saving state until the root replaces the form.
    if (self && m_onSaved)
        m_onSaved(config);
}
