#pragma once

#include <QAccessibleObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QQuickItem;

// The base of the app's own accessibles for Qt Quick items, which Qt Quick 6.4 presents too thinly (a text
// field that tells its clear password, a list of text rows with no text, a grid with no cells). It places the
// item in the accessibility tree as Qt Quick does and answers for what every item has; a subclass adds the
// role, the state, the texts and the interfaces of its kind.
//
// An item takes such an accessible by declaring a marker property in its QML type: Qt Quick creates an item's
// accessible as soon as its Accessible properties are first set, often before the item's other properties
// are, and keeps that one for the item's life; a declared property is there from the start.
class QuickItemAccessible : public QAccessibleObject
{
public:
    explicit QuickItemAccessible(QQuickItem *item);

    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QRect rect() const override;

protected:
    QQuickItem *item() const;
    // What every item's state has: focus, enabled, shown.
    QAccessible::State itemState() const;
    // Items below this one that have an accessible of their own, nearest first.
    QList<QQuickItem *> accessibleChildren() const;
};

namespace accessibility {

// Whether the object is an item whose QML type declares the property.
bool declares(const QObject *object, const char *property);

// What QML set as Accessible.<property> on the item ("name", "description"), or Qt Quick did (a text field's
// hint): Qt Quick keeps the Accessible attached properties in an object it makes a child of the item.
QString attachedText(const QObject *item, const char *property);

// Items without accessible properties are left out of the accessibility tree: the parent is the nearest
// ancestor that has an accessible, or the window at the top.
QAccessibleInterface *accessibleAncestor(const QQuickItem *item);

// The item's area on the screen, in global coordinates; empty outside a window.
QRect screenRect(const QQuickItem *item, const QRectF &area);

} // namespace accessibility

// Runs an action whenever a property of an object changes (through its notify signal): the app's accessibles
// follow what QML binds to their items' properties after the accessibles were made. An accessible, which is no
// QObject, holds one to receive the signal.
class PropertyWatch : public QObject
{
    Q_OBJECT

public:
    PropertyWatch(QObject *object, const char *property, std::function<void()> action);

private slots:
    void changed();

private:
    std::function<void()> m_action;
};
