#pragma once

#include <QAccessibleEvent>

#include <memory>

// The accessible of the form's text fields: it tells assistive technology no more than the screen shows.
// While a field hides its text (a password field), its accessible value, its text and the text its change
// notifications carry are mask characters, one per character; once the user shows the text on screen, a
// screen reader may read it too. Qt Quick's own accessible for a text field (Qt 6.4) hands over the clear text
// whatever the echo mode, to any program on the session's accessibility bus, and gives a password field no
// name at all.
//
// A text field takes this accessible by declaring the property "accessibleName", its accessible name, in its
// own QML type: Qt Quick creates an item's accessible as soon as its Accessible properties are first set,
// often before the item's other properties (its echo mode) are, and keeps that one for the item's life.
namespace formfield {

// Makes every such text field whose accessible is created from now on use this one. Call before the first
// field is made; calling it again does nothing.
void installAccessibility();

// The notification to pass on in place of `event` when it reports a text change of such a field while it
// hides its text: the same change with every character masked. Null for any other event, which passes on
// unchanged.
std::unique_ptr<QAccessibleEvent> maskedNotification(QAccessibleEvent *event);

} // namespace formfield
