#include "app_harness.h"

#include "app/qml_modules.h"
#include "app/viewers/audio/audio_playback.h"

#include <QQuickStyle>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

void setUpAppStyle()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

AppHarness::AppHarness(SecureStore &store, std::optional<std::chrono::milliseconds> serviceTimeLimit)
    : m_root(std::make_unique<RootState>(store))
    , m_engine(std::make_unique<QQmlApplicationEngine>())
{
    // Before the window is shown: showing it runs the event loop, which may make the service meanwhile.
    if (serviceTimeLimit)
        m_root->setServiceTimeLimit(*serviceTimeLimit);
    loadAppWindow(*m_engine, m_root.get());
    if (!m_engine->rootObjects().isEmpty())
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (m_window) {
        m_window->requestActivate();
        (void)QTest::qWaitForWindowExposed(m_window);
    }
}

AppHarness::~AppHarness()
{
    m_engine.reset(); // the views go before the state they show
    m_root.reset();
    // A closed player lets go on its own thread; the next test, or the process's end, finds it gone.
    AudioPlayback::waitForClosedPlayers(std::chrono::seconds(30));
}

bool AppHarness::waitForRoute(RootState::Route route)
{
    QSignalSpy changed(m_root.get(), &RootState::routeChanged);
    while (m_root->route() != route) {
        if (!changed.wait(10000))
            return false;
    }
    // Let the view's loader build the new screen.
    QCoreApplication::processEvents();
    return true;
}

// Searches the visual tree: items that views build (loaders, the navigation stack) are not always
// object children of their visual parent.
static QQuickItem *findItem(QQuickItem *from, const QString &objectName, bool visibleOnly)
{
    if (visibleOnly && !from->isVisible())
        return nullptr;
    if (from->objectName() == objectName)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, objectName, visibleOnly))
            return found;
    }
    return nullptr;
}

QQuickItem *AppHarness::item(const QString &objectName) const
{
    return m_window ? findItem(m_window->contentItem(), objectName, false) : nullptr;
}

QQuickItem *AppHarness::visibleItem(const QString &objectName) const
{
    return m_window ? findItem(m_window->contentItem(), objectName, true) : nullptr;
}

QString AppHarness::text(const QString &objectName) const
{
    const QQuickItem *found = item(objectName);
    return found ? found->property("text").toString() : QString();
}

QQuickItem *AppHarness::fieldInput(const QString &fieldName) const
{
    QQuickItem *field = item(fieldName);
    return field ? field->property("input").value<QQuickItem *>() : nullptr;
}

void AppHarness::typeInto(const QString &fieldName, const QString &text)
{
    QQuickItem *input = fieldInput(fieldName);
    if (!input)
        return;
    input->forceActiveFocus();
    QMetaObject::invokeMethod(input, "selectAll");
    if (text.isEmpty())
        QTest::keyClick(m_window, Qt::Key_Delete);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, m_window, Qt::Key_unknown, c, Qt::NoModifier);
}

void AppHarness::pressEnterIn(const QString &fieldName)
{
    if (QQuickItem *input = fieldInput(fieldName)) {
        input->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Return);
    }
}

// As a user scrolls before clicking: a scrollable view moves the item wholly into sight when part of it lies outside
// the part of the view that the window shows (its edges may lie under the view's scroll bars). Items in sight stay
// where they are.
void AppHarness::scrollIntoView(QQuickItem *target)
{
    bool moved = false;
    for (QQuickItem *up = target->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        const QRectF view = up->mapRectToScene(up->boundingRect());
        const qreal visibleTop = std::max(view.top(), 0.0);
        const qreal visibleBottom = std::min(view.bottom(), qreal(m_window->height()));
        const QRectF item = target->mapRectToScene(target->boundingRect());
        if (item.top() >= visibleTop && item.bottom() <= visibleBottom)
            continue;
        const qreal contentY = up->property("contentY").toReal();
        const qreal contentHeight = up->property("contentHeight").toReal();
        const qreal wanted = item.top() < visibleTop ? contentY - (visibleTop - item.top())
                                                     : contentY + (item.bottom() - visibleBottom);
        up->setProperty("contentY", std::clamp(wanted, 0.0, std::max(0.0, contentHeight - up->height())));
        moved = true;
    }
    if (moved)
        QCoreApplication::processEvents(); // the view lays out its new position
}

void AppHarness::click(const QString &objectName, Qt::MouseButton button)
{
    QQuickItem *target = visibleItem(objectName);
    if (!target)
        return;
    scrollIntoView(target);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, button, {}, centre.toPoint());
}

void AppHarness::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window, key, modifiers);
}
