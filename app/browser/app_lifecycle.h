#pragma once

#include <QObject>
#include <QSet>
#include <QWindow>

// Tells when the application returns to the foreground: one of its windows comes back after it had been shown and
// then minimised or hidden (or, where the platform says so, the whole application comes back from hidden or
// suspended). A switch to another window and back (Alt+Tab) is no return: the app stayed on screen. Showing a
// window for the first time, at start, is no return either. One object for the whole application, made on first
// use.
class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    static AppLifecycle &instance();

signals:
    void resumed();

private:
    explicit AppLifecycle(QObject *parent);
    void watch(QWindow *window);
    void onVisibilityChanged(QWindow *window, QWindow::Visibility visibility);
    void onStateChanged(Qt::ApplicationState state);

    QSet<QWindow *> m_watched;
    // Windows that have been on screen, and those of them now minimised or hidden.
    QSet<QWindow *> m_shown;
    QSet<QWindow *> m_away;
    Qt::ApplicationState m_state;
};
