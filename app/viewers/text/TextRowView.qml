import QtQuick
import OrvikFiles.Theme
import OrvikFiles.Viewers.Text

// One row of the text, painting its share of the screen's selection. It never takes the mouse or the keyboard:
// the text body selects over all rows at once.
TextEdit {
    id: row
    required property TextViewerScreen screen
    required property string rowText
    required property double rowStart
    required property int index

    objectName: "textRow:" + index
    text: rowText
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    readOnly: true
    selectByMouse: false
    activeFocusOnPress: false
    persistentSelection: true
    leftPadding: 16
    rightPadding: 16
    font: Fonts.fixedPitch(13)
    color: Theme.bodyText
    selectionColor: Theme.accent
    selectedTextColor: Theme.textOnAccent

    // Paints the part of the screen's selection that lies in this row.
    function showSelection() {
        const from = Math.max(0, Math.min(length, screen.selectionStart - rowStart))
        const to = Math.max(0, Math.min(length, screen.selectionEnd - rowStart))
        if (to > from)
            select(from, to)
        else
            deselect()
    }

    Connections {
        target: row.screen
        function onSelectionChanged() {
            row.showSelection()
        }
    }
    // A reused row gets another row's text, which comes without the line height, and another part of the
    // selection.
    onTextChanged: LineSpacing.apply(textDocument, 1.5)
    ListView.onReused: showSelection()
    Component.onCompleted: {
        LineSpacing.apply(textDocument, 1.5)
        showSelection()
    }
}
