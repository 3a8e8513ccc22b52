import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvikFiles.Theme

// The options of a file, in a sheet that rises from the bottom: one row, "Descargar". Closing the sheet any other
// way (a click outside it, dragging it down, Escape) chooses nothing.
Drawer {
    id: sheet
    objectName: "fileOptionsSheet"
    signal downloadChosen()

    edge: Qt.BottomEdge
    width: parent ? parent.width : 0
    modal: true
    // It opens only for a file (a right click, a long press, the menu key), never by dragging up from the
    // window's bottom edge: then it would offer the file whose options were shown last, or none.
    dragMargin: 0
    Material.background: Theme.surface
    // The listing behind the sheet darkens, as dark themes do.
    Overlay.modal: Rectangle { color: "#99000000" }
    onOpened: downloadRow.forceActiveFocus()

    ItemDelegate {
        id: downloadRow
        objectName: "downloadOption"
        width: parent.width
        height: 56
        text: "Descargar"
        font.capitalization: Font.MixedCase
        icon.source: Theme.icon("download")
        icon.color: Theme.accent
        Accessible.name: text
        // The choice goes before the sheet closes: closing forgets the file it was offered for.
        onClicked: {
            sheet.downloadChosen()
            sheet.close()
        }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }
}
