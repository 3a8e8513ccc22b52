import QtQuick
import QtQuick.Controls
import OrvikFiles.Viewers.Database
import OrvikFiles.Theme

// The shown table's rows: a header of column names and a grid that scrolls both ways, each column as wide as
// its widest content. An empty table says so; a table that could not be read shows why.
Item {
    id: gridArea
    required property DatabaseViewerScreen screen
    readonly property bool failed: screen.tableError !== ""
    readonly property bool hasRows: !failed && screen.grid.hasRows
    readonly property int cellPadding: 12

    TextMetrics {
        id: headerMetrics
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    function takeFocus() {
        table.forceActiveFocus()
        return table.activeFocus
    }

    function columnWidth(column) {
        headerMetrics.text = table.model.headerData(column, Qt.Horizontal)
        return Math.ceil(Math.max(headerMetrics.advanceWidth, table.model.cellsWidth(column))) + 2 * cellPadding
    }

    ErrorText {
        objectName: "tableError"
        anchors.fill: parent
        anchors.margins: 24
        visible: gridArea.failed
        text: gridArea.screen.tableError
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    Text {
        objectName: "emptyTableText"
        anchors.centerIn: parent
        visible: !gridArea.failed && !gridArea.hasRows
        text: "Tabla vacía"
        color: Theme.mutedText
    }

    HorizontalHeaderView {
        id: header
        objectName: "gridHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: gridArea.hasRows
        syncView: table
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        delegate: Rectangle {
            required property string display
            implicitHeight: 40
            color: Theme.surface
            Text {
                anchors.fill: parent
                leftPadding: gridArea.cellPadding
                rightPadding: gridArea.cellPadding
                verticalAlignment: Text.AlignVCenter
                text: parent.display
                textFormat: Text.PlainText
                font: headerMetrics.font
                color: Theme.accent
            }
        }
    }

    // In the free strip under the rows rather than over the last one.
    ScrollBar {
        id: horizontalBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: gridArea.hasRows
        policy: ScrollBar.AsNeeded
    }

    TableView {
        id: table
        objectName: "dataGrid"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        // The free strip under the rows, where the horizontal scroll bar shows.
        anchors.bottomMargin: 16
        visible: gridArea.hasRows
        model: gridArea.screen.grid
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        // Gives the grid the accessible that tells its cells and headers (grid_accessible.h).
        readonly property bool accessibleTable: true
        Accessible.role: Accessible.Table
        Accessible.name: gridArea.screen.shownTable
        columnWidthProvider: column => gridArea.columnWidth(column)
        rowHeightProvider: () => 40

        ScrollBar.horizontal: horizontalBar
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Arrows and page keys scroll, so that the rows can be read without a pointer.
        function scrollBy(dx, dy) {
            contentX = Math.max(0, Math.min(contentX + dx, contentWidth - width))
            contentY = Math.max(0, Math.min(contentY + dy, contentHeight - height))
        }
        Keys.onUpPressed: scrollBy(0, -40)
        Keys.onDownPressed: scrollBy(0, 40)
        Keys.onLeftPressed: event => {
            // Alt+Left is the page's way back.
            event.accepted = !(event.modifiers & Qt.AltModifier)
            if (event.accepted)
                scrollBy(-80, 0)
        }
        Keys.onRightPressed: scrollBy(80, 0)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                scrollBy(0, event.key === Qt.Key_PageUp ? -height : height)
                event.accepted = true
            }
        }

        delegate: Text {
            required property string display
            required property bool muted
            text: display
            textFormat: Text.PlainText
            color: muted ? Theme.mutedText : Theme.bodyText
            font: gridArea.screen.grid.cellFont
            leftPadding: gridArea.cellPadding
            rightPadding: gridArea.cellPadding
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 2
            elide: Text.ElideRight
            clip: true
        }
    }
}
