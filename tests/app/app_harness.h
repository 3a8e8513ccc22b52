#pragma once

#include "app/config/config.h"
#include "app/root/root.h"
#include "test_store.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <memory>
#include <optional>

// The real app window with its real QML screens, driven like a user would, over a given store.
class AppHarness
{
public:
    // A time limit, when given, is the service's wait per attempt instead of the app's own (see
    // RootState::setServiceTimeLimit).
    explicit AppHarness(SecureStore &store, std::optional<std::chrono::milliseconds> serviceTimeLimit = {});
    ~AppHarness();

    RootState &root() { return *m_root; }
    QQuickWindow *window() const { return m_window; }
    // Waits until the root shows the wanted route; false when it does not within a few seconds.
    bool waitForRoute(RootState::Route route);

    QQuickItem *item(const QString &objectName) const;
    // The same among the items shown: pages under the top of the navigation stack are hidden.
    QQuickItem *visibleItem(const QString &objectName) const;
    QString text(const QString &objectName) const;
    // Types into a form field as a user would (focus, select all, keys).
    void typeInto(const QString &fieldName, const QString &text);
    // Clicks the middle of the item shown under that name, scrolled into sight first.
    void click(const QString &objectName, Qt::MouseButton button = Qt::LeftButton);
    void pressEnterIn(const QString &fieldName);
    // A key press where the keyboard focus is.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

private:
    QQuickItem *fieldInput(const QString &fieldName) const;
    void scrollIntoView(QQuickItem *target);

    std::unique_ptr<RootState> m_root;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

// The app's style must be chosen before any QML is loaded.
void setUpAppStyle();
