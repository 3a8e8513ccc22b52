/*
 * Offers the settings form to QML as properties that share four change signals, so one emission
 * refreshes every binding of its group. Writable properties pass through setters that emit
 * fieldsChanged when the value differs; errors and the saving state are read-only and change
 * through save. Work that has to wait, the file dialog and the store, sits in private coroutines
 * behind plain invokable methods.
 */
#pragma once

#include "app/config/config.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQmlIntegration>

#include <functional>
#include <optional>

class SecureStore;

// The settings form: five texts and an optional private key (a file, its passphrase, the SSH agent), validated
// when the user presses the button, then stored and handed back.
class ConfigScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the root screen")
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY fieldsChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY fieldsChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString startDir READ startDir WRITE setStartDir NOTIFY fieldsChanged)
    Q_PROPERTY(QString keyPath READ keyPath NOTIFY fieldsChanged)
    Q_PROPERTY(QString keyFileName READ keyFileName NOTIFY fieldsChanged)
    Q_PROPERTY(QString keyPassphrase READ keyPassphrase WRITE setKeyPassphrase NOTIFY fieldsChanged)
    Q_PROPERTY(bool useAgent READ useAgent WRITE setUseAgent NOTIFY fieldsChanged)
    Q_PROPERTY(bool obscure READ obscure NOTIFY obscureChanged)
    Q_PROPERTY(bool obscurePassphrase READ obscurePassphrase NOTIFY obscureChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString hostError READ hostError NOTIFY errorsChanged)
    Q_PROPERTY(QString portError READ portError NOTIFY errorsChanged)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY errorsChanged)

public:
    using SavedCallback = std::function<void(const FilesConfig &)>;

    // Without initial settings the texts start empty and the port at 22. An empty onSaved is
    // allowed: it is checked before the call.
    ConfigScreen(std::optional<FilesConfig> initial, SavedCallback onSaved, SecureStore &store,
                 QObject *parent = nullptr);

    const QString &host() const { return m_host; }
    // Kept as text, so that input such as "22a" stays in the field and can be reported;
    // configFromFields makes the number.
    const QString &port() const { return m_port; }
    const QString &username() const { return m_username; }
    const QString &password() const { return m_password; }
    const QString &startDir() const { return m_startDir; }
    void setHost(const QString &text) { setField(m_host, text); }
    void setPort(const QString &text) { setField(m_port, text); }
    void setUsername(const QString &text) { setField(m_username, text); }
    void setPassword(const QString &text) { setField(m_password, text); }
    void setStartDir(const QString &text) { setField(m_startDir, text); }
    // No setter: the path changes through chooseKey and removeKey, which also clear the passphrase
    // that belonged to it.
    const QString &keyPath() const { return m_keyPath; }
    QString keyFileName() const;
    const QString &keyPassphrase() const { return m_keyPassphrase; }
    bool useAgent() const { return m_useAgent; }
    void setKeyPassphrase(const QString &text) { setField(m_keyPassphrase, text); }
    void setUseAgent(bool use);

    bool obscure() const { return m_obscure; }
    bool obscurePassphrase() const { return m_obscurePassphrase; }
    bool saving() const { return m_saving; }
    const QString &hostError() const { return m_hostError; }
    const QString &portError() const { return m_portError; }
    const QString &usernameError() const { return m_usernameError; }
    const QString &passwordError() const { return m_passwordError; }
    const QString &saveError() const { return m_saveError; }

    Q_INVOKABLE void toggleObscure();
    Q_INVOKABLE void togglePassphraseObscure();
    // Opens the platform's file dialog; the chosen file becomes the key.
    Q_INVOKABLE void chooseKey();
    // No key file any more; its passphrase goes with it.
    Q_INVOKABLE void removeKey();
    // The button's action.
    Q_INVOKABLE void save();

signals:
    void fieldsChanged();
    void obscureChanged();
    void savingChanged();
    // Errors change on a press of the button, not while typing: a message stays until the next
    // validate.
    void errorsChanged();

private:
    void setField(QString &field, const QString &text);
    // Must pass before configFromFields runs, which would turn an unreadable port into 22.
    bool validate();
    FilesConfig configFromFields() const;
    void setSaving(bool saving);
    QCoro::Task<void> _save();
    QCoro::Task<void> _chooseKey();
    bool hasKeyLogin() const;

    SavedCallback m_onSaved;
    // Not owned; must outlive this form and a save still under way, which goes on writing after
    // the form is gone.
    SecureStore &m_store;
    QString m_host;
    QString m_port;
    QString m_username;
    QString m_password;
    QString m_startDir;
    QString m_keyPath;
    QString m_keyPassphrase;
    bool m_useAgent = false;
    bool m_obscure = true;
    bool m_obscurePassphrase = true;
    // True while the file dialog is open; QML is not told.
    bool m_choosingKey = false;
    // Returns to false only when the store fails. After a successful save it stays true, so
    // further presses do nothing.
    bool m_saving = false;
    // Empty means valid: validate takes its result from the four field errors being empty, so
    // m_saveError has no part in it.
    QString m_hostError;
    QString m_portError;
    QString m_usernameError;
    QString m_passwordError;
    QString m_saveError;
};
