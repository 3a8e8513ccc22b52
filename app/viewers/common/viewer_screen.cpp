#include "app/viewers/common/viewer_screen.h"

#include "app/remote/sftp_browser_service.h"

ViewerScreen::ViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name, qint64 size,
                           QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_path(std::move(path))
    , m_name(std::move(name))
    , m_size(size)
{
}

ViewerScreen::~ViewerScreen() = default;

void ViewerScreen::dispose()
{
    deleteLater();
}

void ViewerScreen::showLoaded()
{
    m_status = Status::Loaded;
    emit statusChanged();
}

void ViewerScreen::showFailure(QString text)
{
    m_status = Status::Failed;
    m_error = std::move(text);
    emit statusChanged();
}
