/*
 * Places a Qt Quick item in the accessibility tree by passing over items that have no accessible:
 * the walk up finds the parent, the walk down the children, and both must skip alike or the two
 * directions disagree. Children and rectangles are worked out from the live items on each call, so
 * nothing is stored that could go stale. PropertyWatch separately turns a property's notify signal
 * into a callback.
 */
#include "app/accessibility/quick_item_accessible.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {

void collectAccessibleChildren(const QQuickItem *item, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : item->childItems()) {
        // The descent stops at the first accessible on each branch: with item > plain > button >
        // label, only button is added, even if label has an accessible too.
        if (QAccessible::queryAccessibleInterface(child))
            found.append(child);
        else
            collectAccessibleChildren(child, found);
    }
}

} // namespace

bool accessibility::declares(const QObject *object, const char *property)
{
    return qobject_cast<const QQuickItem *>(object) && object->metaObject()->indexOfProperty(property) >= 0;
}

QString accessibility::attachedText(const QObject *item, const char *property)
{
    for (const QObject *child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child->property(property).toString();
    }
    return {};
}

QAccessibleInterface *accessibility::accessibleAncestor(const QQuickItem *item)
{
    QQuickWindow *window = item->window();
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        // Tested before the query, so the window's accessible stands in for its content item.
        // Outside a window the walk can end at null.
        if (window && up == window->contentItem())
            return QAccessible::queryAccessibleInterface(window);
        if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(up))
            return found;
    }
    return nullptr;
}

QRect accessibility::screenRect(const QQuickItem *item, const QRectF &area)
{
    const QQuickWindow *window = item->window();
    if (!window)
        return {};
    const QRectF inScene = item->mapRectToScene(area);
    return QRect(window->mapToGlobal(inScene.topLeft().toPoint()), inScene.size().toSize());
}

QuickItemAccessible::QuickItemAccessible(QQuickItem *item)
    : QAccessibleObject(item)
{
}

QQuickItem *QuickItemAccessible::item() const
{
    return static_cast<QQuickItem *>(object());
}

QWindow *QuickItemAccessible::window() const
{
    return item()->window();
}

QAccessibleInterface *QuickItemAccessible::parent() const
{
    return accessibility::accessibleAncestor(item());
}

int QuickItemAccessible::childCount() const
{
    return int(accessibleChildren().size());
}

QAccessibleInterface *QuickItemAccessible::child(int index) const
{
    const QList<QQuickItem *> children = accessibleChildren();
    return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
}

int QuickItemAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // An object that is no item casts to null, which the list never holds, so it gives -1 as a
    // non-child does.
    return int(accessibleChildren().indexOf(qobject_cast<QQuickItem *>(child->object())));
}

QRect QuickItemAccessible::rect() const
{
    return accessibility::screenRect(item(), item()->boundingRect());
}

QAccessible::State QuickItemAccessible::itemState() const
{
    const QQuickWindow *window = item()->window();
    QAccessible::State state;
    state.focusable = item()->activeFocusOnTab() || item()->isFocusScope();
    state.focused = item()->hasActiveFocus();
    state.disabled = !item()->isEnabled();
    state.invisible = !item()->isVisible() || !window || !window->isVisible();
    return state;
}

QList<QQuickItem *> QuickItemAccessible::accessibleChildren() const
{
    QList<QQuickItem *> found;
    collectAccessibleChildren(item(), found);
    return found;
}

PropertyWatch::PropertyWatch(QObject *object, const char *property, std::function<void()> action)
    : m_action(std::move(action))
{
    const QMetaObject *type = object->metaObject();
    // An undeclared property has index -1, which yields an invalid QMetaProperty without a notify
    // signal: nothing is connected and the action never runs.
    const QMetaProperty watched = type->property(type->indexOfProperty(property));
    // The slot is found by its text, so renaming changed() means editing this string; taking no
    // arguments, it fits any notify signal.
    if (watched.hasNotifySignal())
        connect(object, watched.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("changed()")));
}

void PropertyWatch::changed()
{
    m_action();
}
