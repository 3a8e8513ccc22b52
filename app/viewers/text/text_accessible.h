#pragma once

// The accessible of the text viewer's rows: one read-only, multi-line text that a screen reader reads through
// its text interface (the lines, the words, the selection) and whose selection it can set, as it would in a
// read-only text editor. Qt Quick 6.4 presents a list of rows as a list without any text.
//
// The rows' list takes it by declaring the property "accessibleText", the TextViewerScreen whose text it shows
// (see quick_item_accessible.h).
namespace textviewer {

// Makes every such list whose accessible is created from now on use this one. Call before the first viewer is
// shown; calling it again does nothing.
void installAccessibility();

} // namespace textviewer
