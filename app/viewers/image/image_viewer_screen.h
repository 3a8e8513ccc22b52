#pragma once

#include "app/viewers/common/viewer_screen.h"

#include "app/viewers/image/picture_decoder.h"

#include <QImage>

// The full-screen preview of one remote picture: the whole file is read, decoded off the GUI thread and shown on
// a black body that zooms and pans. Bytes that decode to no picture leave the body empty without a message.
class ImageViewerScreen : public ViewerScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the browser for a file")
    Q_PROPERTY(QImage picture READ picture NOTIFY pictureChanged)
    // The picture at most previewEdge pixels either way, shown until the zoom needs more.
    Q_PROPERTY(QImage preview READ preview NOTIFY pictureChanged)
    Q_PROPERTY(QSize previewSize READ previewSize NOTIFY pictureChanged)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY pictureChanged)

public:
    // 50 MiB: the file and its decoded picture are held whole in memory.
    static constexpr qint64 maxFileSize = 52428800;

    ImageViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name, qint64 size,
                      QObject *parent = nullptr);

    // Null until loaded, and when the bytes were no picture.
    const QImage &picture() const { return m_picture.full; }
    const QImage &preview() const { return m_picture.preview; }
    QSize previewSize() const { return m_picture.preview.size(); }
    QSize pictureSize() const { return m_picture.full.size(); }

signals:
    void pictureChanged();

private:
    // The file's bytes, refused without a read when the listed size is above maxFileSize, and before any byte
    // arrives when the size the server reports is.
    static QCoro::Task<QByteArray> _load(std::shared_ptr<SftpBrowserService> service, QString path, qint64 size,
                                         std::function<void(qint64, qint64)> progress);
    static QCoro::Task<DecodedPicture> _loadPicture(std::shared_ptr<SftpBrowserService> service, QString path,
                                                    qint64 size, std::function<void(qint64, qint64)> progress);
    static QString _describeError(const std::exception_ptr &error);
    void showPicture(DecodedPicture picture);

    DecodedPicture m_picture;
};
