#include "app/browser/browser_screen.h"

BrowserScreen::BrowserScreen(std::shared_ptr<SftpBrowserService> service, std::shared_ptr<LocalCache> cache,
                             QString title, std::function<void()> onEditSettings, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_cache(std::move(cache))
    , m_title(std::move(title))
    , m_onEditSettings(std::move(onEditSettings))
{
}

void BrowserScreen::editSettings()
{
    if (m_onEditSettings)
        m_onEditSettings();
}
