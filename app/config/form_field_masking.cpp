#include "app/config/form_field_masking.h"

#include "app/config/form_field_accessible.h"

#include <QObject>

namespace {

// TextInput.echoMode: the one mode that draws the text as it is.
constexpr int normalEcho = 0;

// The text as the field draws it while it hides it: its mask character once per character.
QString masked(const QObject *field, const QString &text)
{
    const QString mask = field->property("passwordCharacter").toString();
    return QString(text.size(), mask.isEmpty() ? QChar(u'*') : mask.front());
}

int filterHolders = 0;
// The handler the filter took the place of; none: Qt's own delivery to the platform's accessibility bridge.
QAccessible::UpdateHandler handlerBefore = nullptr;

void filterNotification(QAccessibleEvent *event);

void passOn(QAccessibleEvent *event)
{
    if (handlerBefore) {
        handlerBefore(event);
        return;
    }
    // Qt gives an event to the platform's accessibility bridge only when no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&filterNotification);
}

void filterNotification(QAccessibleEvent *event)
{
    const std::unique_ptr<QAccessibleEvent> replacement = formfield::maskedNotification(event);
    passOn(replacement ? replacement.get() : event);
}

// A text change like `original` (of the same kind), with its cursor position.
template<typename Event, typename... Args>
std::unique_ptr<QAccessibleEvent> copyOf(const QAccessibleEvent *original, Args &&...args)
{
    auto copy = std::make_unique<Event>(std::forward<Args>(args)...);
    copy->setCursorPosition(static_cast<const Event *>(original)->cursorPosition());
    return copy;
}

} // namespace

bool formfield::isFormField(const QObject *object)
{
    return object && object->inherits("QQuickTextInput")
        && object->metaObject()->indexOfProperty("accessibleName") >= 0;
}

bool formfield::hidesText(const QObject *field)
{
    return field->property("echoMode").toInt() != normalEcho;
}

QString formfield::shownText(const QObject *field)
{
    const QString text = field->property("text").toString();
    return hidesText(field) ? masked(field, text) : text;
}

void formfield::holdNotificationFilter()
{
    if (filterHolders++ == 0)
        handlerBefore = QAccessible::installUpdateHandler(&filterNotification);
}

void formfield::releaseNotificationFilter()
{
    if (--filterHolders == 0)
        QAccessible::installUpdateHandler(handlerBefore);
}

std::unique_ptr<QAccessibleEvent> formfield::maskedNotification(QAccessibleEvent *event)
{
    QObject *field = event->object();
    if (!isFormField(field) || !hidesText(field))
        return nullptr;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *inserted = static_cast<const QAccessibleTextInsertEvent *>(event);
        return copyOf<QAccessibleTextInsertEvent>(event, field, inserted->changePosition(),
                                                  masked(field, inserted->textInserted()));
    }
    case QAccessible::TextRemoved: {
        const auto *removed = static_cast<const QAccessibleTextRemoveEvent *>(event);
        return copyOf<QAccessibleTextRemoveEvent>(event, field, removed->changePosition(),
                                                  masked(field, removed->textRemoved()));
    }
    case QAccessible::TextUpdated: {
        const auto *updated = static_cast<const QAccessibleTextUpdateEvent *>(event);
        return copyOf<QAccessibleTextUpdateEvent>(event, field, updated->changePosition(),
                                                  masked(field, updated->textRemoved()),
                                                  masked(field, updated->textInserted()));
    }
    default:
        return nullptr;
    }
}
