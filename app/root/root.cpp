#include "app/root/root.h"

#include "app/browser/browser_screen.h"
#include "app/config/config_screen.h"
#include "app/remote/sftp_browser_service.h"
#include "cache/local_cache.h"
#include "securestore/secure_store.h"

#include <QPointer>

RootState::RootState(QObject *parent)
    : RootState(SecureStore::app(), parent)
{
}

RootState::RootState(SecureStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    _start();
}

RootState::~RootState() = default;

RootState::Route RootState::route() const
{
    if (m_loading)
        return Route::Loading;
    if (!m_loadError.isEmpty())
        return Route::LoadFailed;
    return m_browserScreen ? Route::Browsing : Route::Editing;
}

QCoro::Task<void> RootState::_start()
{
    QPointer<RootState> self(this);
    // Both loads run at the same time.
    auto configLoad = FilesConfig::load(m_store);
    auto cacheLoad = LocalCache::load();
    std::optional<FilesConfig> config;
    QString failure;
    try {
        config = co_await configLoad;
    } catch (const SecureStoreError &error) {
        failure = error.message();
    }
    auto cache = co_await cacheLoad;
    if (!self)
        co_return;

    m_loading = false;
    if (!m_cache)
        m_cache = std::move(cache); // the cache is never replaced once loaded
    if (!config) {
        m_loadError = QStringLiteral("No se pudo leer la configuración guardada en este teléfono: ") + failure;
        replaceScreens(nullptr, nullptr);
        co_return;
    }
    m_loadError.clear();
    m_config = std::move(config);
    m_editing = !m_config->isComplete();
    if (m_config->isComplete())
        makeService(*m_config);
    rebuild();
}

void RootState::retry()
{
    if (route() != Route::LoadFailed)
        return;
    m_loading = true;
    m_loadError.clear();
    emit routeChanged();
    _start();
}

void RootState::_onEdit()
{
    if (m_service)
        m_service->close(); // not awaited; its outcome does not matter here
    m_service.reset();
    m_editing = true;
    rebuild();
}

void RootState::_onSaved(const FilesConfig &config)
{
    m_config = config;
    m_editing = false;
    makeService(config);
    rebuild();
}

void RootState::setServiceTimeLimit(std::chrono::milliseconds limit)
{
    m_serviceTimeLimit = limit;
    if (m_service)
        m_service->setTimeLimit(limit);
}

void RootState::makeService(const FilesConfig &config)
{
    m_service = std::make_shared<SftpBrowserService>(config, m_store);
    if (m_serviceTimeLimit)
        m_service->setTimeLimit(*m_serviceTimeLimit);
}

// Chooses the screen from the state. A fresh screen object is made on every switch, so a form or a
// browser always starts from scratch.
void RootState::rebuild()
{
    const bool browsing = !m_editing && m_config && m_config->isComplete() && m_service && m_cache;
    if (browsing) {
        const QString title = m_config->username() + u'@' + m_config->host();
        replaceScreens(new BrowserScreen(m_service, m_cache, title, [this] { _onEdit(); }, this), nullptr);
    } else {
        auto onSaved = [this](const FilesConfig &config) { _onSaved(config); };
        replaceScreens(nullptr, new ConfigScreen(m_config, onSaved, m_store, this));
    }
}

void RootState::replaceScreens(BrowserScreen *browser, ConfigScreen *form)
{
    // The old screen may be the caller (a button's action), so it goes away once control returns.
    if (m_browserScreen)
        m_browserScreen->deleteLater();
    if (m_configScreen)
        m_configScreen->deleteLater();
    m_browserScreen = browser;
    m_configScreen = form;
    emit routeChanged();
}
