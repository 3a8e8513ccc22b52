/*
 * Loads one remote picture as soon as its screen is constructed. _loadPicture chains the
 * size-limited read and the background decoding; settle receives that task along with the function
 * that stores the picture and the one that words a failure.
 */
#include "app/viewers/image/image_viewer_screen.h"

#include "app/remote/remote_errors.h"
#include "app/remote/sftp_browser_service.h"
#include "app/viewers/common/limited_read.h"
#include "app/viewers/common/viewer_errors.h"
#include "app/viewers/image/picture_decoder.h"

using namespace Qt::Literals::StringLiterals;

ImageViewerScreen::ImageViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name,
                                     qint64 size, QObject *parent)
    : ViewerScreen(std::move(service), std::move(path), std::move(name), size, parent)
{
    const auto show = [this](DecodedPicture picture) { showPicture(std::move(picture)); };
    // The constructor's parameters were moved into the base class and are empty by now, so the
    // values come from the accessors, which `this->` tells apart from the parameters of the same
    // names.
    settle<DecodedPicture>(_loadPicture(this->service(), this->path(), this->size(), readProgressReporter()), show, &_describeError);
}

// Static, with its parameters taken by value: the coroutine keeps its own copies across each
// suspension and touches no member of the screen.
QCoro::Task<QByteArray> ImageViewerScreen::_load(std::shared_ptr<SftpBrowserService> service, QString path,
                                                 qint64 size, std::function<void(qint64, qint64)> progress)
{
    QByteArray bytes = co_await readWithinLimit(std::move(service), std::move(path), size, maxFileSize,
                                                u"Imagen muy grande para previsualizar ("_s, std::move(progress));
    co_return bytes;
}

// The bytes go once decoded; so does the picture if the screen has gone meanwhile.
QCoro::Task<DecodedPicture> ImageViewerScreen::_loadPicture(std::shared_ptr<SftpBrowserService> service,
                                                            QString path, qint64 size,
                                                            std::function<void(qint64, qint64)> progress)
{
    QByteArray bytes = co_await _load(std::move(service), std::move(path), size, std::move(progress));
    co_return co_await decodePictureInBackground(std::move(bytes));
}

QString ImageViewerScreen::_describeError(const std::exception_ptr &failure)
{
    return describeFailure(failure, u"No se pudo abrir la imagen: "_s);
}

// Full picture and preview are replaced together before the one signal that all four properties
// share, so no binding sees a size from one picture and pixels from another.
void ImageViewerScreen::showPicture(DecodedPicture picture)
{
    m_picture = std::move(picture);
    emit pictureChanged();
}
