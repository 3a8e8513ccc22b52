import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvikFiles.Viewers
import OrvikFiles.Viewers.Database
import OrvikFiles.Theme

// A database or SQL script: a chip per table when there are several, the row count, and the rows in a grid.
ViewerPage {
    id: page
    objectName: "databaseViewerPage"
    readonly property DatabaseViewerScreen database: screen as DatabaseViewerScreen

    // The keyboard goes to the rows once the first table shows them, or to that table's chip when it has none.
    property bool focusPlaced: false
    function placeFocus() {
        if (focusPlaced || !loaded)
            return
        if (grid.hasRows)
            focusPlaced = grid.takeFocus()
        else if (picker.visible)
            focusPlaced = picker.focusShownChip()
    }
    // Once the bindings that show the body have settled.
    onLoadedChanged: Qt.callLater(placeFocus)
    Connections {
        target: page.database
        function onTableShown() { Qt.callLater(page.placeFocus) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TablePicker {
            id: picker
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            visible: page.database.tables.length >= 2
            screen: page.database
        }

        Text {
            objectName: "rowCountText"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            visible: text !== ""
            text: page.database.countText
            textFormat: Text.PlainText
            color: Theme.mutedText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 12
            horizontalAlignment: Text.AlignLeft
        }

        TableGrid {
            id: grid
            Layout.fillWidth: true
            Layout.fillHeight: true
            screen: page.database
        }
    }
}
