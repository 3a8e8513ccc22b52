#include "app/config/form_field_accessible.h"

#include "app/config/form_field_masking.h"

#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// What QML set as Accessible.description, or Qt Quick did (a text field's hint): Qt Quick keeps the
// Accessible attached properties in an object it makes a child of the item.
QString accessibleDescription(const QObject *item)
{
    for (const QObject *child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child->property("description").toString();
    }
    return {};
}

// Items without accessible properties are left out of the accessibility tree: the parent is the nearest
// ancestor that has an accessible, or the window at the top.
QAccessibleInterface *accessibleAncestor(const QQuickItem *item)
{
    QQuickWindow *window = item->window();
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (window && up == window->contentItem())
            return QAccessible::queryAccessibleInterface(window);
        if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(up))
            return found;
    }
    return nullptr;
}

void collectAccessibleChildren(const QQuickItem *item, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : item->childItems()) {
        if (QAccessible::queryAccessibleInterface(child))
            found.append(child);
        else
            collectAccessibleChildren(child, found);
    }
}

// A text field as Qt Quick presents it (an editable text with a focus action, its accessible children and
// its description) that tells assistive technology what the screen shows.
class FormFieldAccessible : public QAccessibleObject,
                            public QAccessibleTextInterface,
                            public QAccessibleActionInterface
{
public:
    explicit FormFieldAccessible(QQuickItem *field)
        : QAccessibleObject(field)
    {
        // The masking covers what Qt Quick sends by itself when a field's text is set (the stored password).
        formfield::holdNotificationFilter();
    }
    ~FormFieldAccessible() override
    {
        formfield::releaseNotificationFilter();
    }

    QWindow *window() const override { return field()->window(); }
    QAccessibleInterface *parent() const override { return accessibleAncestor(field()); }
    int childCount() const override { return int(accessibleChildren().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QQuickItem *> children = accessibleChildren();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                      : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(accessibleChildren().indexOf(qobject_cast<QQuickItem *>(child->object())));
    }
    QRect rect() const override
    {
        const QQuickWindow *window = field()->window();
        const QRectF inScene = field()->mapRectToScene(field()->boundingRect());
        return window ? QRect(window->mapToGlobal(inScene.topLeft().toPoint()), inScene.size().toSize()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override
    {
        const bool readOnly = field()->property("readOnly").toBool();
        const QQuickWindow *window = field()->window();
        QAccessible::State state;
        state.focusable = true;
        state.focused = field()->hasActiveFocus();
        state.editable = !readOnly;
        state.readOnly = readOnly;
        state.selectableText = true;
        state.passwordEdit = formfield::hidesText(field());
        state.disabled = !field()->isEnabled();
        state.invisible = !field()->isVisible() || !window || !window->isVisible();
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return field()->property("accessibleName").toString();
        case QAccessible::Description:
            return accessibleDescription(field());
        case QAccessible::Value:
            return formfield::shownText(field());
        default:
            return {};
        }
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    void selection(int index, int *start, int *end) const override
    {
        const bool exists = index == 0 && selectionCount() == 1;
        *start = exists ? field()->property("selectionStart").toInt() : 0;
        *end = exists ? field()->property("selectionEnd").toInt() : 0;
    }
    int selectionCount() const override
    {
        return field()->property("selectionStart") != field()->property("selectionEnd") ? 1 : 0;
    }
    void addSelection(int start, int end) override { select(start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            select(cursorPosition(), cursorPosition());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            select(start, end);
    }
    int cursorPosition() const override { return field()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override { field()->setProperty("cursorPosition", position); }
    QString text(int start, int end) const override { return formfield::shownText(field()).mid(start, end - start); }
    int characterCount() const override { return int(formfield::shownText(field()).size()); }
    // Like Qt Quick's own accessible for text fields: no geometry per character, no text attributes.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString &name) override
    {
        if (name == setFocusAction())
            field()->forceActiveFocus();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QQuickItem *field() const { return static_cast<QQuickItem *>(object()); }
    QList<QQuickItem *> accessibleChildren() const
    {
        QList<QQuickItem *> found;
        collectAccessibleChildren(field(), found);
        return found;
    }
    void select(int start, int end)
    {
        QMetaObject::invokeMethod(field(), "select", Q_ARG(int, start), Q_ARG(int, end));
    }
};

// Qt asks the factories installed last first; this one is installed after Qt Quick's, whose module is loaded
// before any form is made.
QAccessibleInterface *formFieldFactory(const QString &, QObject *object)
{
    if (!formfield::isFormField(object))
        return nullptr;
    return new FormFieldAccessible(qobject_cast<QQuickItem *>(object));
}

} // namespace

void formfield::installAccessibility()
{
    static const bool installed = (QAccessible::installFactory(&formFieldFactory), true);
    Q_UNUSED(installed);
}
