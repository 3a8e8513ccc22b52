#pragma once

#include <QObject>

// Tells when the application returns to the foreground: its state turns active again after it had been
// active and then inactive, hidden or suspended. Becoming active for the first time, at start, is no return.
// One object for the whole application, made on first use.
class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    static AppLifecycle &instance();

signals:
    void resumed();

private:
    explicit AppLifecycle(QObject *parent);
    void onStateChanged(Qt::ApplicationState state);

    Qt::ApplicationState m_state;
    bool m_wasActive;
};
