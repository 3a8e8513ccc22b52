#pragma once

#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QtQmlIntegration>

#include <chrono>

class QJSEngine;
class QQmlEngine;

// Short messages about actions, at the bottom of the window: each shows for four seconds, and one that comes
// while another shows waits its turn. One queue for the whole application, made on first use.
class SnackBar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The message showing now; empty when none does.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    static constexpr std::chrono::milliseconds displayTime{4000};

    static SnackBar &instance();
    // QML's handle on the same queue, which stays C++'s to delete.
    static SnackBar *create(QQmlEngine *, QJSEngine *engine);

    const QString &message() const { return m_message; }
    void show(QString message);
    // The user is done with the message showing: the next one, if any, takes its place at once.
    Q_INVOKABLE void dismiss();

signals:
    void messageChanged();

private:
    explicit SnackBar(QObject *parent);
    void showNext();

    QQueue<QString> m_waiting;
    QString m_message;
    QTimer m_timer;
};
