import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Viewers
import OrvikFiles.Theme

// The page every viewer is shown on: the app bar with the back control and the file's name, a spinner while
// the load runs, the error text when it failed, and the viewer's own content once loaded. The page owns its
// screen and disposes of it when it leaves the navigation stack.
Page {
    id: page
    required property ViewerScreen screen
    // The screen's and the app bar's colour.
    property color backdrop: Theme.background
    // The viewer's content, shown once the load has succeeded.
    default property alias content: contentArea.data
    readonly property bool loaded: screen.status === ViewerScreen.Loaded
    readonly property StackView navigation: StackView.view
    readonly property bool current: navigation !== null && navigation.currentItem === page

    focus: true
    background: Rectangle { color: page.backdrop }
    StackView.onRemoved: screen.dispose()

    function goBack() {
        if (current)
            navigation.pop(StackView.Immediate)
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace
                || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))) {
            page.goBack()
            event.accepted = true
        }
    }

    header: ToolBar {
        Material.background: page.backdrop
        Material.foreground: Theme.accent
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 16
            spacing: 4
            ToolButton {
                objectName: "viewerBackButton"
                focusPolicy: Qt.TabFocus
                icon.source: Theme.icon("arrow-back")
                icon.color: Theme.accent
                Accessible.name: "Atrás"
                onClicked: page.goBack()
            }
            Label {
                objectName: "viewerTitle"
                Layout.fillWidth: true
                text: page.screen.name
                // Names and error texts come from the server (a script's SQL, say): never read as markup.
                textFormat: Text.PlainText
                color: Theme.accent
                font.pixelSize: 16
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    BusyIndicator {
        id: spinner
        objectName: "viewerSpinner"
        anchors.centerIn: parent
        running: page.screen.status === ViewerScreen.Loading
        visible: running
        Material.accent: Theme.accent
        Accessible.name: "Cargando"
    }

    // A read that takes more than a second says how far it is.
    Label {
        objectName: "viewerReadProgress"
        anchors.top: spinner.bottom
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        visible: spinner.running && text !== ""
        text: page.screen.readProgress
        color: Theme.mutedText
        Accessible.role: Accessible.StaticText
        Accessible.name: "Leído: " + text
    }

    ErrorText {
        objectName: "viewerError"
        anchors.fill: parent
        anchors.margins: 24
        visible: page.screen.status === ViewerScreen.Failed
        text: page.screen.error
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    Item {
        id: contentArea
        objectName: "viewerContent"
        anchors.fill: parent
        visible: page.loaded
        clip: true
    }

    // The mouse's back button goes back like the back control; other buttons reach the items below.
    MouseArea {
        parent: page
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.BackButton
        onClicked: page.goBack()
    }
}
