#include "app/browser/browser_screen.h"

#include "app/browser/app_lifecycle.h"
#include "app/browser/entry_list_model.h"
#include "app/browser/file_kind.h"
#include "app/browser/snack_bar.h"
#include "app/remote/sftp_browser_service.h"
#include "app/viewers/audio/audio_player_screen.h"
#include "app/viewers/database/database_viewer_screen.h"
#include "app/viewers/image/image_viewer_screen.h"
#include "app/viewers/text/text_viewer_screen.h"
#include "cache/local_cache.h"

#include <QPointer>

namespace {

// Listing rows and cached rows carry the same three fields.
template<typename To, typename From>
QList<To> convertedRows(const QList<From> &rows)
{
    QList<To> converted;
    converted.reserve(rows.size());
    for (const From &row : rows)
        converted.append(To{row.name, row.isDir, row.size});
    return converted;
}

} // namespace

BrowserScreen::BrowserScreen(std::shared_ptr<SftpBrowserService> service, std::shared_ptr<LocalCache> cache,
                             QString title, std::function<void()> onEditSettings, QObject *parent)
    : BrowserScreen(std::move(service), std::move(cache), std::nullopt, std::move(title), std::move(onEditSettings),
                    parent)
{
}

BrowserScreen::BrowserScreen(std::shared_ptr<SftpBrowserService> service, std::shared_ptr<LocalCache> cache,
                             std::optional<QString> path, QString title, std::function<void()> onEditSettings,
                             QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_cache(std::move(cache))
    , m_path(std::move(path))
    , m_title(std::move(title))
    , m_onEditSettings(std::move(onEditSettings))
    , m_model(new EntryListModel([this](const BrowserEntry &entry) { return _iconFor(entry); },
                                 [this](const BrowserEntry &entry, const QString &folderPath) {
                                     return _sizeLabel(entry, folderPath);
                                 },
                                 this))
{
    connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, &BrowserScreen::onResumed);
    _init();
}

BrowserScreen::~BrowserScreen() = default;

QString BrowserScreen::hostKeyServer() const
{
    return m_keyChange ? QStringLiteral("%1:%2").arg(m_keyChange->host).arg(m_keyChange->port) : QString();
}

QAbstractItemModel *BrowserScreen::entries() const
{
    return m_model;
}

void BrowserScreen::setCurrent(bool current)
{
    if (m_current == current)
        return;
    m_current = current;
    emit currentChanged();
}

void BrowserScreen::editSettings()
{
    if (m_onEditSettings)
        m_onEditSettings();
}

BrowserScreen::Body BrowserScreen::_buildBody() const
{
    if (!_loaded)
        return _error ? Body::Failed : Body::Waiting;
    return _loaded->entries.isEmpty() ? Body::Empty : Body::Listing;
}

QString BrowserScreen::_cacheKey(const QString &path) const
{
    return m_service->config().host() + u':' + path;
}

QString BrowserScreen::_describeError(const std::exception_ptr &failure)
{
    return describeFailure(failure, QStringLiteral("Error: "));
}

void BrowserScreen::showFailure(const std::exception_ptr &failure)
{
    _error = _describeError(failure);
    m_keyChange.reset();
    try {
        std::rethrow_exception(failure);
    } catch (const HostKeyChangedException &changed) {
        m_keyChange = changed.change;
    } catch (...) {
    }
}

// Listings may overlap (the window comes back while the first one is still on its way): the screen stays busy
// until the last of them has ended.
void BrowserScreen::beginBusy()
{
    ++_listingsRunning;
    _busy = true;
}

void BrowserScreen::endBusy()
{
    _busy = --_listingsRunning > 0;
}

void BrowserScreen::clearFailure()
{
    _error.reset();
    m_keyChange.reset();
}

QCoro::Task<void> BrowserScreen::_init()
{
    const QPointer<BrowserScreen> self(this);
    std::optional<QString> path = m_path;
    if (!path) {
        beginBusy();
        emit changed();
        const std::shared_ptr<SftpBrowserService> service = m_service;
        std::exception_ptr failure;
        try {
            path = co_await service->startPath();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        endBusy();
        if (failure) {
            // Without a folder there is nothing to list: "Reintentar" asks for the start folder again.
            showFailure(failure);
            emit changed();
            co_return;
        }
    }
    _path = path;
    const std::optional<QList<CachedEntry>> cached = m_cache->listing(_cacheKey(*path));
    if (cached) {
        show(Loaded{*path, convertedRows<BrowserEntry>(*cached)});
        clearFailure();
        emit changed();
    }
    co_await _refresh();
}

QCoro::Task<void> BrowserScreen::_refresh()
{
    if (!_path)
        co_return;
    const QPointer<BrowserScreen> self(this);
    const QString path = *_path;
    const QString key = _cacheKey(path);
    // The cache is updated even when the screen goes while the listing is on its way.
    const std::shared_ptr<SftpBrowserService> service = m_service;
    const std::shared_ptr<LocalCache> cache = m_cache;
    beginBusy();
    emit changed();

    QList<BrowserEntry> entries;
    std::exception_ptr failure;
    try {
        entries = co_await service->list(path);
        co_await cache->updateListingIfChanged(key, convertedRows<CachedEntry>(entries));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    endBusy();
    if (failure) {
        // A listing on screen stays as it is; the failure shows only when there is nothing else to show.
        if (!_loaded)
            showFailure(failure);
    } else {
        clearFailure();
        _sizeJobs.clear();
        show(Loaded{path, entries});
    }
    emit changed();
}

void BrowserScreen::show(Loaded loaded)
{
    m_model->reset(loaded.path, loaded.entries);
    _loaded = std::move(loaded);
}

void BrowserScreen::retry()
{
    if (_path)
        _refresh();
    else
        _init();
}

void BrowserScreen::trustNewHostKey()
{
    if (m_keyChange)
        trustAndRetry(*m_keyChange);
}

// Whatever the store holds once the user has spoken, the next attempt shows how it stands.
QCoro::Task<void> BrowserScreen::trustAndRetry(HostKeyChange change)
{
    const QPointer<BrowserScreen> self(this);
    const std::shared_ptr<SftpBrowserService> service = m_service;
    std::exception_ptr failure;
    try {
        co_await service->trustChangedHostKey(std::move(change));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _error = _describeError(failure);
        emit changed();
        co_return;
    }
    retry();
}

void BrowserScreen::pullToRefresh()
{
    if (_buildBody() == Body::Listing)
        pullRefresh();
}

// The pull indicator stays until the refresh has ended.
QCoro::Task<void> BrowserScreen::pullRefresh()
{
    const QPointer<BrowserScreen> self(this);
    ++m_pullRefreshes;
    emit changed();
    co_await _refresh();
    if (!self)
        co_return;
    --m_pullRefreshes;
    emit changed();
}

// Where every refresh on the app's return starts. Only the screen on top refreshes: one under a sub-folder or a
// viewer waits until it is shown again.
void BrowserScreen::onResumed()
{
    if (!m_current)
        return;
    // The link may have died while the window was away (the computer slept, the network changed): checked first,
    // so that a dead one fails the refresh at once and it reconnects instead of waiting out the time limit.
    m_service->probeConnection();
    _refresh();
}

void BrowserScreen::openEntry(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        _openEntry(m_model->entries().at(row), m_model->folderPath());
}

void BrowserScreen::_openEntry(const BrowserEntry &entry, const QString &folderPath)
{
    const QString fullPath = joinPath(folderPath, entry.name);
    if (entry.isDir)
        emit folderOpened(new BrowserScreen(m_service, m_cache, fullPath, entry.name, {}, this));
    else
        openFile(entry, fullPath);
}

void BrowserScreen::openFile(const BrowserEntry &entry, const QString &fullPath)
{
    switch (classify(entry.name)) {
    case FileKind::text:
        emit viewerOpened(new TextViewerScreen(m_service, fullPath, entry.name, entry.size, this),
                          QStringLiteral("text"));
        break;
    case FileKind::image:
        emit viewerOpened(new ImageViewerScreen(m_service, fullPath, entry.name, entry.size, this),
                          QStringLiteral("image"));
        break;
    case FileKind::database:
        emit viewerOpened(new DatabaseViewerScreen(m_service, fullPath, entry.name, entry.size, this),
                          QStringLiteral("database"));
        break;
    case FileKind::audio:
        emit viewerOpened(new AudioPlayerScreen(m_service, fullPath, entry.name, this), QStringLiteral("audio"));
        break;
    case FileKind::unsupported:
        SnackBar::instance().show(QStringLiteral("Este tipo de archivo no se puede previsualizar todavía"));
        break;
    }
}

void BrowserScreen::showEntryOptions(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const BrowserEntry &entry = m_model->entries().at(row);
    if (!entry.isDir)
        _showFileOptions(entry, m_model->folderPath());
}

void BrowserScreen::dispose()
{
    m_disposed = true;
    disconnect(&AppLifecycle::instance(), nullptr, this, nullptr);
    deleteLater();
}
