#include "app/browser/app_lifecycle.h"

#include <QGuiApplication>

AppLifecycle &AppLifecycle::instance()
{
    // Owned by the application object, so it goes when the application does.
    static AppLifecycle *lifecycle = new AppLifecycle(qGuiApp);
    return *lifecycle;
}

AppLifecycle::AppLifecycle(QObject *parent)
    : QObject(parent)
    , m_state(QGuiApplication::applicationState())
    , m_wasActive(m_state == Qt::ApplicationActive)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::onStateChanged);
}

void AppLifecycle::onStateChanged(Qt::ApplicationState state)
{
    const bool returning = state == Qt::ApplicationActive && m_state != Qt::ApplicationActive && m_wasActive;
    m_state = state;
    m_wasActive = m_wasActive || state == Qt::ApplicationActive;
    if (returning)
        emit resumed();
}
