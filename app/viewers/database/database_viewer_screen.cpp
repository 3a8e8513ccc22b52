#include "app/viewers/database/database_viewer_screen.h"

DatabaseViewerScreen::DatabaseViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name,
                                   qint64 size, QObject *parent)
    : ViewerScreen(std::move(service), std::move(path), std::move(name), size, parent)
{
}
