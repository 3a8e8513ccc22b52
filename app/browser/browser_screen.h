#pragma once

#include "app/remote/browser_entry.h"
#include "app/remote/remote_errors.h"

#include <QAbstractItemModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQmlIntegration>

Q_MOC_INCLUDE("app/viewers/common/viewer_screen.h")

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class EntryListModel;
class LocalCache;
class SftpBrowserService;
class ViewerScreen;

// The listing of one remote folder: the cached listing at once, then a fresh one from the server, again on
// pull-to-refresh, on "Reintentar" and when the app returns to the foreground while this screen is on top.
// Folder rows show totals computed in the background as they come into view. Opening a folder makes a new
// screen for it, which the view pushes onto the navigation stack.
class BrowserScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the root screen and by the browser for its folders")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool canEditSettings READ canEditSettings CONSTANT)
    Q_PROPERTY(Body body READ _buildBody NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool refreshBarShown READ refreshBarShown NOTIFY changed)
    Q_PROPERTY(bool pullRefreshing READ pullRefreshing NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel *entries READ entries CONSTANT)
    // Set while the failure shown is a server whose host key is not the remembered one.
    Q_PROPERTY(bool hostKeyChanged READ hostKeyChanged NOTIFY changed)
    Q_PROPERTY(QString hostKeyServer READ hostKeyServer NOTIFY changed)
    Q_PROPERTY(QString rememberedHostKey READ rememberedHostKey NOTIFY changed)
    Q_PROPERTY(QString offeredHostKey READ offeredHostKey NOTIFY changed)
    Q_PROPERTY(QString offeredHostKeyType READ offeredHostKeyType NOTIFY changed)
    // Set by the view: whether the page holding this screen is the current (top) page of the navigation stack.
    Q_PROPERTY(bool current READ isCurrent WRITE setCurrent NOTIFY currentChanged)

public:
    // What the body shows, by the first rule that fits.
    enum class Body { Waiting, Failed, Empty, Listing };
    Q_ENUM(Body)

    // The first screen: the service's start folder.
    BrowserScreen(std::shared_ptr<SftpBrowserService> service, std::shared_ptr<LocalCache> cache, QString title,
                  std::function<void()> onEditSettings, QObject *parent = nullptr);
    // A screen for the folder at `path`; none means the service's start folder.
    BrowserScreen(std::shared_ptr<SftpBrowserService> service, std::shared_ptr<LocalCache> cache,
                  std::optional<QString> path, QString title, std::function<void()> onEditSettings,
                  QObject *parent = nullptr);
    ~BrowserScreen() override;

    const QString &title() const { return m_title; }
    bool canEditSettings() const { return bool(m_onEditSettings); }
    SftpBrowserService &service() const { return *m_service; }
    QString error() const { return _error.value_or(QString()); }
    bool busy() const { return _busy; }
    bool refreshBarShown() const { return _busy && _loaded; }
    bool pullRefreshing() const { return m_pullRefreshes > 0; }
    QAbstractItemModel *entries() const;
    bool hostKeyChanged() const { return m_keyChange.has_value(); }
    QString hostKeyServer() const;
    QString rememberedHostKey() const { return m_keyChange ? m_keyChange->rememberedFingerprint : QString(); }
    QString offeredHostKey() const { return m_keyChange ? m_keyChange->offeredFingerprint : QString(); }
    QString offeredHostKeyType() const { return m_keyChange ? m_keyChange->keyType : QString(); }
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    // The folder-size computations started for the listing on screen.
    qsizetype sizeJobCount() const { return _sizeJobs.size(); }

    // A size as people read it: bytes below 1 KiB, KB with one decimal below 1 MiB, MB with two above;
    // half rounds up.
    static QString _formatSize(qint64 bytes);
    // Files larger than this, as listed or as the server reports them when read, are not downloaded.
    static constexpr qint64 downloadLimit = 209715200;

    Q_INVOKABLE void editSettings();
    // "Reintentar": lists the folder again, or asks for the start folder again when that failed.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void pullToRefresh();
    // The user, asked twice, trusts the key the server now shows: it replaces the remembered one, and the
    // folder is listed again.
    Q_INVOKABLE void trustNewHostKey();
    // A click (or Enter) on the row: a folder opens in a new screen, a file in the viewer of its kind.
    Q_INVOKABLE void openEntry(int row);
    // A long press or a right click on the row: the options of a file; nothing for a folder.
    Q_INVOKABLE void showEntryOptions(int row);
    // "Descargar" in the options: downloads the file they were offered for.
    Q_INVOKABLE void downloadOffered();
    // The options have closed: "Descargar" acts on no file until the options of one are shown again.
    Q_INVOKABLE void forgetOfferedFile();
    // The screen's page has left the navigation stack: no more refreshes, and the screen goes.
    Q_INVOKABLE void dispose();

signals:
    void changed();
    void currentChanged();
    // A folder was opened; its screen belongs to this one until disposed.
    void folderOpened(BrowserScreen *screen);
    // A file was opened in a viewer of that kind ("text", "image", "database"); the viewer belongs to this
    // screen until disposed.
    void viewerOpened(ViewerScreen *viewer, const QString &kind);
    // The options of a file are to be offered; downloadOffered() acts on them.
    void fileOptionsRequested(const QString &name, const QString &fullPath);

private:
    // One listing as shown, replaced whole.
    struct Loaded
    {
        QString path;
        QList<BrowserEntry> entries;
    };
    // The file whose options were offered last.
    struct OfferedFile
    {
        BrowserEntry entry;
        QString fullPath;
    };
    // One folder-size computation for the row of that name; `failed` or `result` once it has ended.
    struct SizeJob
    {
        QString name;
        std::optional<FolderSize> result;
        bool failed = false;
    };

    QCoro::Task<void> _init();
    QCoro::Task<void> _refresh();
    QCoro::Task<void> pullRefresh();
    QString _cacheKey(const QString &path) const;
    static QString _describeError(const std::exception_ptr &failure);
    void showFailure(const std::exception_ptr &failure);
    void beginBusy();
    void endBusy();
    void clearFailure();
    QCoro::Task<void> trustAndRetry(HostKeyChange change);
    Body _buildBody() const;
    void _openEntry(const BrowserEntry &entry, const QString &folderPath);
    void openFile(const BrowserEntry &entry, const QString &fullPath);
    // Downloads (file_download.cpp).
    void _showFileOptions(const BrowserEntry &entry, const QString &folderPath);
    QCoro::Task<void> _download(BrowserEntry entry, QString fullPath);
    void onResumed();
    void show(Loaded loaded);

    // What a row shows (browser_rows.cpp).
    QString _iconFor(const BrowserEntry &entry) const;
    QString _sizeLabel(const BrowserEntry &entry, const QString &folderPath);
    QCoro::Task<FolderSize> _computeFolderSize(QString key, QString fullPath);
    QCoro::Task<void> runSizeJob(std::shared_ptr<SizeJob> job, QString key, QString fullPath);
    QString folderLabel(const SizeJob &job, const QString &fullPath, std::optional<qint64> cached) const;

    const std::shared_ptr<SftpBrowserService> m_service;
    const std::shared_ptr<LocalCache> m_cache;
    const std::optional<QString> m_path;
    const QString m_title;
    const std::function<void()> m_onEditSettings;

    std::optional<Loaded> _loaded;
    std::optional<QString> _error;
    bool _busy = false;
    int _listingsRunning = 0;
    std::optional<QString> _path;
    QHash<QString, std::shared_ptr<SizeJob>> _sizeJobs;
    // The total each folder row last showed, kept while a new computation for it runs.
    QHash<QString, FolderSize> m_shownTotals;
    bool m_startingSizeJob = false;
    EntryListModel *m_model;
    int m_pullRefreshes = 0;
    bool m_current = true; // a screen outside any navigation stack counts as shown
    bool m_disposed = false;
    std::optional<OfferedFile> m_offered;
    std::optional<HostKeyChange> m_keyChange;
};
