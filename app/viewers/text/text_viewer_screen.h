#pragma once

#include "app/viewers/common/viewer_screen.h"

// Still to come: the text viewer.
class TextViewerScreen : public ViewerScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the browser for a file")

public:
    TextViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name, qint64 size,
                     QObject *parent = nullptr);
};
