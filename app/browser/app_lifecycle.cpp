#include "app/browser/app_lifecycle.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace {

bool onScreen(QWindow::Visibility visibility)
{
    return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

} // namespace

AppLifecycle &AppLifecycle::instance()
{
    // Owned by the application object, so it goes when the application does.
    static AppLifecycle *lifecycle = new AppLifecycle(qGuiApp);
    return *lifecycle;
}

AppLifecycle::AppLifecycle(QObject *parent)
    : QObject(parent)
    , m_state(QGuiApplication::applicationState())
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::onStateChanged);
    // Windows made later are met when they first take the focus.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        watch(window);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window)
            watch(window);
    });
}

// Only the app's own screens count: a dialog's window that closes and shows again is no return of the app.
void AppLifecycle::watch(QWindow *window)
{
    if (!qobject_cast<QQuickWindow *>(window) || m_watched.contains(window))
        return;
    m_watched.insert(window);
    if (onScreen(window->visibility()))
        m_shown.insert(window);
    connect(window, &QWindow::visibilityChanged, this,
            [this, window](QWindow::Visibility visibility) { onVisibilityChanged(window, visibility); });
    connect(window, &QObject::destroyed, this, [this, window] {
        m_watched.remove(window);
        m_shown.remove(window);
        m_away.remove(window);
    });
}

void AppLifecycle::onVisibilityChanged(QWindow *window, QWindow::Visibility visibility)
{
    if (!onScreen(visibility)) {
        if (m_shown.contains(window))
            m_away.insert(window);
        return;
    }
    m_shown.insert(window);
    if (m_away.remove(window))
        emit resumed();
}

// Platforms that hide or suspend the whole application say so here; a desktop only turns inactive and active.
void AppLifecycle::onStateChanged(Qt::ApplicationState state)
{
    const bool returning =
        state == Qt::ApplicationActive && (m_state == Qt::ApplicationHidden || m_state == Qt::ApplicationSuspended);
    m_state = state;
    if (returning)
        emit resumed();
}
