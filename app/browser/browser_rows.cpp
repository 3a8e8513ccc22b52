// What a row of the browser shows: its icon and its size label, with the background computation of
// folder totals behind the label.
#include "app/browser/browser_screen.h"

#include "app/browser/entry_list_model.h"
#include "app/browser/file_kind.h"
#include "app/remote/sftp_browser_service.h"
#include "cache/local_cache.h"

#include <QPointer>
#include <QScopedValueRollback>

namespace {

const QString stillCounting = QStringLiteral("calculando…");

// `bytes` / `unit` with `decimals` decimals, the nearest value and an exact half up, in integers so that no
// binary fraction decides a rounding.
QString fixedPoint(qint64 bytes, qint64 unit, int decimals)
{
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const qint64 remainder = bytes % unit;
    const qint64 scaled = bytes / unit * scale + (remainder * scale * 2 + unit) / (unit * 2);
    return QStringLiteral("%1.%2").arg(scaled / scale).arg(scaled % scale, decimals, 10, QChar(u'0'));
}

// A total as a label: "+" when the walk stopped at its limit, since the total is then only a lower bound.
QString totalLabel(const FolderSize &total)
{
    return BrowserScreen::_formatSize(total.bytes) + (total.truncated ? QStringLiteral("+") : QString());
}

} // namespace

QString BrowserScreen::_formatSize(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = 1024 * 1024;
    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mib)
        return fixedPoint(bytes, kib, 1) + QStringLiteral(" KB");
    return fixedPoint(bytes, mib, 2) + QStringLiteral(" MB");
}

QString BrowserScreen::_iconFor(const BrowserEntry &entry) const
{
    if (entry.isDir)
        return QStringLiteral("folder");
    switch (classify(entry.name)) {
    case FileKind::text:
        return QStringLiteral("document");
    case FileKind::image:
        return QStringLiteral("picture");
    case FileKind::audio:
        return QStringLiteral("music-note");
    case FileKind::database:
        return QStringLiteral("table");
    case FileKind::unsupported:
        break;
    }
    return QStringLiteral("blank-file");
}

// Asked when a row is built: a folder's first label starts its computation, once per listing.
QString BrowserScreen::_sizeLabel(const BrowserEntry &entry, const QString &folderPath)
{
    if (!entry.isDir)
        return _formatSize(entry.size);
    const QString fullPath = joinPath(folderPath, entry.name);
    const QString key = _cacheKey(fullPath);
    const std::optional<qint64> cached = m_cache->folderSize(key);
    std::shared_ptr<SizeJob> job = _sizeJobs.value(fullPath);
    if (!job) {
        job = std::make_shared<SizeJob>(SizeJob{entry.name, std::nullopt, false});
        _sizeJobs.insert(fullPath, job);
        // A computation can end before it ever waits (a quick answer, a total already cached): its outcome
        // is read just below, and telling the row now would re-enter the label being built.
        const QScopedValueRollback starting(m_startingSizeJob, true);
        runSizeJob(job, key, fullPath);
    }
    return folderLabel(*job, fullPath, cached);
}

QString BrowserScreen::folderLabel(const SizeJob &job, const QString &fullPath, std::optional<qint64> cached) const
{
    if (job.failed)
        return stillCounting;
    if (job.result)
        return totalLabel(*job.result);
    // Still running: the total shown last, else the cached one, which is always complete.
    const auto shown = m_shownTotals.constFind(fullPath);
    if (shown != m_shownTotals.cend())
        return totalLabel(*shown);
    return cached ? _formatSize(*cached) : stillCounting;
}

// Never cancelled: when the screen goes first, a complete total still reaches the cache.
QCoro::Task<FolderSize> BrowserScreen::_computeFolderSize(QString key, QString fullPath)
{
    const std::shared_ptr<SftpBrowserService> service = m_service;
    const std::shared_ptr<LocalCache> cache = m_cache;
    const FolderSize size = co_await service->folderSize(fullPath);
    if (!size.truncated)
        co_await cache->updateFolderSizeIfChanged(key, size.bytes);
    co_return size;
}

// The outcome reaches the row only while the row still shows this computation: a fresh listing starts new ones.
QCoro::Task<void> BrowserScreen::runSizeJob(std::shared_ptr<SizeJob> job, QString key, QString fullPath)
{
    const QPointer<BrowserScreen> self(this);
    std::optional<FolderSize> result;
    try {
        result = co_await _computeFolderSize(key, fullPath);
    } catch (...) {
        // The row reads "calculando…" until the next fresh listing; a failed walk is not reported otherwise.
    }
    if (!self || _sizeJobs.value(fullPath) != job)
        co_return;
    job->result = result;
    job->failed = !result;
    if (result)
        m_shownTotals.insert(fullPath, *result);
    else
        m_shownTotals.remove(fullPath);
    const int row = m_model->folderRowOf(job->name);
    if (row >= 0 && !m_startingSizeJob)
        m_model->sizeLabelChanged(row);
}
