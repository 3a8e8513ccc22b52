#pragma once

#include <QObject>
#include <QString>
#include <QtQmlIntegration>

#include <functional>
#include <memory>

class LocalCache;
class SftpBrowserService;

// The folder browser. For now it shows its title and the settings action; the listing comes later.
class BrowserScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the root screen")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool canEditSettings READ canEditSettings CONSTANT)

public:
    BrowserScreen(std::shared_ptr<SftpBrowserService> service, std::shared_ptr<LocalCache> cache, QString title,
                  std::function<void()> onEditSettings, QObject *parent = nullptr);

    const QString &title() const { return m_title; }
    bool canEditSettings() const { return bool(m_onEditSettings); }
    SftpBrowserService &service() const { return *m_service; }

    Q_INVOKABLE void editSettings();

private:
    std::shared_ptr<SftpBrowserService> m_service;
    std::shared_ptr<LocalCache> m_cache;
    QString m_title;
    std::function<void()> m_onEditSettings;
};
