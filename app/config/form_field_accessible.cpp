#include "app/config/form_field_accessible.h"

#include "app/config/form_field_masking.h"

#include "app/accessibility/quick_item_accessible.h"
#include "app/accessibility/single_selection_text.h"

#include <QQuickItem>

namespace {

// A text field as Qt Quick presents it (an editable text with a focus action, its accessible children and
// its description) that tells assistive technology what the screen shows.
class FormFieldAccessible : public QuickItemAccessible,
                            public SingleSelectionText,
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
    std::pair<int, int> selectedRange() const override
    {
        return {field()->property("selectionStart").toInt(), field()->property("selectionEnd").toInt()};
    }
    void select(int start, int end) override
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
    QAccessible::installFactory(&formFieldFactory); // Qt ignores a factory it already has
}
