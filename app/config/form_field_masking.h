#pragma once

#include <QString>

class QObject;

// What the screen shows of a form field's text (form_field_accessible.h), and the filter that masks the text
// in the change notifications of a field that hides it.
namespace formfield {

// A text field that declares the property "accessibleName".
bool isFormField(const QObject *object);
// The field's echo mode draws mask characters, or nothing, in place of the text.
bool hidesText(const QObject *field);
// The field's text as the screen shows it: its mask character once per character while it hides the text.
QString shownText(const QObject *field);

// Accessibility notifications pass through the mask while anything holds the filter (every form field's
// accessible, for its life).
void holdNotificationFilter();
void releaseNotificationFilter();

} // namespace formfield
