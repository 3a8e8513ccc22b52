#include "app/config/form_field_accessible.h"

#include "app/config/form_field_masking.h"

#include "app/accessibility/quick_item_accessible.h"

#include <QQuickItem>

namespace {

// A text field as Qt Quick presents it (an editable text with a focus action, its accessible children and
// its description) that tells assistive technology what the screen shows.
class FormFieldAccessible : public QuickItemAccessible,
                            public QAccessibleTextInterface,
                            public QAccessibleActionInterface
{
public:
    explicit FormFieldAccessible(QQuickItem *field)
        : QuickItemAccessible(field)
    {
        // The masking covers what Qt Quick sends by itself when a field's text is set (the stored password).
        formfield::holdNotificationFilter();
    }
    ~FormFieldAccessible() override
    {
        formfield::releaseNotificationFilter();
    }

    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override
    {
        const bool readOnly = field()->property("readOnly").toBool();
        QAccessible::State state = itemState();
        state.focusable = true;
        state.editable = !readOnly;
        state.readOnly = readOnly;
        state.selectableText = true;
        state.passwordEdit = formfield::hidesText(field());
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return field()->property("accessibleName").toString();
        case QAccessible::Description:
            return accessibility::attachedText(field(), "description");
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
    QQuickItem *field() const { return item(); }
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
