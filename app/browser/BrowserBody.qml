import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvikFiles.Browser
import OrvikFiles.Theme

// The browser's body, by the screen's state: a wait, the failure with "Reintentar", the empty folder, or the
// listing. Dragging the listing down past its top refreshes it (pull-to-refresh).
FocusScope {
    id: body
    required property BrowserScreen screen
    // How far past the top a drag must pull before letting go refreshes.
    readonly property real pullDistance: 64

    // Gives the keyboard to the listing when there is one, else to the body, so that the screen's keys work.
    function takeFocus() {
        if (list.visible)
            list.forceActiveFocus()
        else
            body.forceActiveFocus()
    }

    BusyIndicator {
        objectName: "waitingIndicator"
        anchors.centerIn: parent
        visible: body.screen.body === BrowserScreen.Waiting
        running: visible
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16
        visible: body.screen.body === BrowserScreen.Failed
        ErrorText {
            objectName: "errorText"
            Layout.fillWidth: true
            text: body.screen.error
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        OutlinedButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Reintentar"
            onClicked: body.screen.retry()
        }
        HostKeyChangeView {
            objectName: "hostKeyChange"
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: body.screen.hostKeyChanged
            screen: body.screen
        }
    }

    Label {
        objectName: "emptyText"
        anchors.centerIn: parent
        visible: body.screen.body === BrowserScreen.Empty
        text: "Carpeta vacía"
        color: Theme.mutedText
    }

    ListView {
        id: list
        objectName: "entryList"
        anchors.fill: parent
        visible: body.screen.body === BrowserScreen.Listing
        model: body.screen.entries
        reuseItems: true
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        keyNavigationEnabled: true
        // Tab comes back to the rows from the app bar's buttons.
        activeFocusOnTab: true
        highlightMoveDuration: 0
        highlight: Rectangle { color: Theme.surface }
        ScrollBar.vertical: ScrollBar {}
        // The keyboard needs a current row: the first one when a listing comes, the same one after a refresh.
        property int keptIndex: 0
        function keepCurrentRow() {
            if (currentIndex < 0 && count > 0)
                currentIndex = Math.min(keptIndex, count - 1)
        }
        onCurrentIndexChanged: {
            if (currentIndex >= 0)
                keptIndex = currentIndex
        }
        onCountChanged: keepCurrentRow()
        Connections {
            target: list.model
            function onModelReset() { list.keepCurrentRow() }
        }

        // A listing that replaces the wait or the failure takes the keyboard the body had.
        onVisibleChanged: {
            if (visible && body.activeFocus)
                forceActiveFocus()
        }

        // Armed while a drag holds the list far enough past its top; letting go then refreshes.
        property bool pullArmed: false
        onVerticalOvershootChanged: {
            if (dragging && verticalOvershoot <= -body.pullDistance)
                pullArmed = true
        }
        onDraggingChanged: {
            if (!dragging && pullArmed)
                body.screen.pullToRefresh()
            pullArmed = false
        }

        delegate: EntryRow {
            width: ListView.view.width
            current: ListView.isCurrentItem
            onActivated: index => {
                list.currentIndex = index
                body.screen.openEntry(index)
            }
            onOptionsRequested: index => {
                list.currentIndex = index
                body.screen.showEntryOptions(index)
            }
        }

        // Rows a page key moves by: those in sight, less one that stays in sight.
        readonly property int pageRows: Math.max(1, Math.floor(height / (currentItem ? currentItem.height : 52)) - 1)
        function moveTo(row) {
            if (count > 0)
                currentIndex = Math.max(0, Math.min(count - 1, row))
        }

        // Type-ahead: the letters typed in a row, each within a second of the one before, pick the first row
        // whose name starts with them.
        property string typed: ""
        property real typedAt: 0
        function typeAhead(text) {
            const now = Date.now()
            typed = (now - typedAt > 1000 ? "" : typed) + text
            typedAt = now
            const row = model.firstRowStartingWith(typed)
            if (row >= 0)
                currentIndex = row
        }

        Keys.onReturnPressed: body.screen.openEntry(currentIndex)
        Keys.onEnterPressed: body.screen.openEntry(currentIndex)
        Keys.onPressed: event => {
            const plain = !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
            // The keyboard's way to a row's options: the menu key, or Shift+F10.
            if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))
                body.screen.showEntryOptions(currentIndex)
            else if (event.key === Qt.Key_Home && plain)
                moveTo(0)
            else if (event.key === Qt.Key_End && plain)
                moveTo(count - 1)
            else if (event.key === Qt.Key_PageDown && plain)
                moveTo(currentIndex + pageRows)
            else if (event.key === Qt.Key_PageUp && plain)
                moveTo(currentIndex - pageRows)
            else if (plain && event.text.length > 0 && event.text >= " " && (event.text !== " " || typed !== ""))
                typeAhead(event.text)
            else
                return
            event.accepted = true
        }
    }

    BusyIndicator {
        objectName: "pullIndicator"
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        visible: list.visible && (body.screen.pullRefreshing || list.pullArmed)
        running: visible
    }
}
