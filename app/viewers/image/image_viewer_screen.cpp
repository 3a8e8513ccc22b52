#include "app/viewers/image/image_viewer_screen.h"

ImageViewerScreen::ImageViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name,
                                   qint64 size, QObject *parent)
    : ViewerScreen(std::move(service), std::move(path), std::move(name), size, parent)
{
}
