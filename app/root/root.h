#pragma once

#include "app/config/config.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQmlIntegration>

#include <chrono>
#include <memory>
#include <optional>

class BrowserScreen;
class ConfigScreen;
// The screens' types live in other modules; moc needs them whole for the properties below.
Q_MOC_INCLUDE("app/browser/browser_screen.h")
Q_MOC_INCLUDE("app/config/config_screen.h")
class LocalCache;
class SecureStore;
class SftpBrowserService;

// The screen at the bottom of the navigation stack: loads the settings and the cache, then shows the
// browser when the settings are complete and the settings form otherwise, and switches between the two.
class RootState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by main")
    Q_PROPERTY(Route route READ route NOTIFY routeChanged)
    Q_PROPERTY(BrowserScreen *browserScreen READ browserScreen NOTIFY routeChanged)
    Q_PROPERTY(ConfigScreen *configScreen READ configScreen NOTIFY routeChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY routeChanged)

public:
    enum class Route { Loading, Browsing, Editing, LoadFailed };
    Q_ENUM(Route)

    explicit RootState(QObject *parent = nullptr);
    RootState(SecureStore &store, QObject *parent = nullptr);
    ~RootState() override;

    Route route() const;
    BrowserScreen *browserScreen() const { return m_browserScreen; }
    ConfigScreen *configScreen() const { return m_configScreen; }
    const QString &loadError() const { return m_loadError; }
    SftpBrowserService *service() const { return m_service.get(); }
    LocalCache *cache() const { return m_cache.get(); }

    // Loads again after the secure store could not be read.
    Q_INVOKABLE void retry();

    // Tests that move large files give the service's runner a longer wait per attempt, for the service there is
    // now and every one made later; the app never calls it and keeps the service's own limit.
    void setServiceTimeLimit(std::chrono::milliseconds limit);

signals:
    void routeChanged();

private:
    QCoro::Task<void> _start();
    void _onEdit();
    void _onSaved(const FilesConfig &config);
    void rebuild();
    void makeService(const FilesConfig &config);
    void replaceScreens(BrowserScreen *browser, ConfigScreen *form);

    SecureStore &m_store;
    bool m_loading = true;
    std::optional<FilesConfig> m_config;
    bool m_editing = false;
    std::shared_ptr<SftpBrowserService> m_service;
    std::optional<std::chrono::milliseconds> m_serviceTimeLimit;
    std::shared_ptr<LocalCache> m_cache;
    QString m_loadError;
    BrowserScreen *m_browserScreen = nullptr;
    ConfigScreen *m_configScreen = nullptr;
};
