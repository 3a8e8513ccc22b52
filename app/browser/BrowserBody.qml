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
        Label {
            objectName: "errorText"
            Layout.fillWidth: true
            text: body.screen.error
            color: Theme.error
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Button {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Reintentar"
            // Material writes button labels in capitals; this one reads as written.
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.role: Accessible.Button
            Accessible.name: text
            background: Rectangle {
                implicitWidth: 120
                implicitHeight: 40
                radius: 20
                color: "transparent"
                border.color: Theme.line
            }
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

        Keys.onReturnPressed: body.screen.openEntry(currentIndex)
        Keys.onEnterPressed: body.screen.openEntry(currentIndex)
        // The keyboard's way to a row's options: the menu key, or Shift+F10.
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                body.screen.showEntryOptions(currentIndex)
                event.accepted = true
            }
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
