#pragma once

#include "app/viewers/common/viewer_screen.h"

// Still to come: the image viewer.
class ImageViewerScreen : public ViewerScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the browser for a file")

public:
    ImageViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name, qint64 size,
                     QObject *parent = nullptr);
};
