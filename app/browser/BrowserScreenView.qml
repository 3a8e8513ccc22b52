import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Browser
import OrvikFiles.Theme
import OrvikFiles.Viewers.Audio
import OrvikFiles.Viewers.Database
import OrvikFiles.Viewers.Image
import OrvikFiles.Viewers.Text

// The folder browser: the app bar and the body. Folders open on pages of their own, pushed onto the
// navigation stack; a pushed page owns its screen and disposes of it when it leaves the stack.
Page {
    id: page
    objectName: "browserPage"
    required property BrowserScreen screen
    // The navigation stack's page that holds this view: the view itself when pushed for a folder, the
    // root's page for the first screen.
    property Item stackPage: page
    readonly property StackView navigation: stackPage.StackView.view
    readonly property bool pushed: stackPage.StackView.index > 0
    readonly property bool current: navigation !== null && navigation.currentItem === stackPage

    focus: true
    background: Rectangle { color: Theme.background }

    // The view of each kind of viewer the screen opens.
    readonly property var viewerViews: ({
        text: textViewerView,
        image: imageViewerView,
        database: databaseViewerView,
        audio: audioPlayerView
    })
    Component { id: textViewerView; TextViewerScreenView {} }
    Component { id: imageViewerView; ImageViewerScreenView {} }
    Component { id: databaseViewerView; DatabaseViewerScreenView {} }
    Component { id: audioPlayerView; AudioPlayerScreenView {} }

    function goBack() {
        if (pushed && current)
            navigation.pop(StackView.Immediate)
    }

    function takeFocus() {
        if (current)
            body.takeFocus()
    }

    Binding {
        target: page.screen
        property: "current"
        value: page.current
    }
    onCurrentChanged: takeFocus()
    Component.onCompleted: takeFocus()
    StackView.onRemoved: screen.dispose()

    Connections {
        target: page.screen
        function onFolderOpened(folder) {
            page.navigation.push(Qt.resolvedUrl("BrowserScreenView.qml"), {screen: folder}, StackView.Immediate)
        }
        function onFileOptionsRequested(name, fullPath) {
            optionsSheet.open()
        }
        function onViewerOpened(viewer, kind) {
            page.navigation.push(page.viewerViews[kind], {screen: viewer}, StackView.Immediate)
        }
    }

    // A row that had the keyboard has gone with its download: the listing takes it back.
    Connections {
        target: Downloads
        function onCountChanged() {
            if (!page.activeFocus)
                page.takeFocus()
        }
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5) {
            page.screen.pullToRefresh()
            event.accepted = true
        } else if (event.key === Qt.Key_Backspace
                   || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))) {
            page.goBack()
            event.accepted = true
        }
    }

    header: ToolBar {
        Material.background: Theme.background
        Material.foreground: Theme.accent
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: page.pushed ? 4 : 20
            spacing: 4
            ToolButton {
                objectName: "backButton"
                visible: page.pushed
                focusPolicy: Qt.TabFocus
                icon.source: Theme.icon("arrow-back")
                icon.color: Theme.accent
                Accessible.name: "Atrás"
                onClicked: page.goBack()
            }
            Label {
                objectName: "browserTitle"
                Layout.fillWidth: true
                text: page.screen.title
                textFormat: Text.PlainText
                color: Theme.accent
                font.pixelSize: 16
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            ToolButton {
                objectName: "settingsButton"
                visible: page.screen.canEditSettings
                focusPolicy: Qt.TabFocus
                icon.source: Theme.icon("settings")
                icon.color: Theme.accent
                Accessible.name: "Configuración"
                onClicked: page.screen.editSettings()
            }
        }
        ThinProgressBar {
            objectName: "refreshBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: page.screen.refreshBarShown
        }
    }

    FileOptionsSheet {
        id: optionsSheet
        onDownloadChosen: page.screen.downloadOffered()
        onClosed: {
            page.screen.forgetOfferedFile()
            page.takeFocus()
        }
    }

    // The downloads of every screen, above the listing: a download outlives the screen that started it.
    DownloadsPanel {
        id: downloads
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: implicitHeight
    }

    BrowserBody {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: downloads.bottom
        anchors.bottom: parent.bottom
        screen: page.screen
    }

    // The mouse's back button goes back like the back control, over the app bar too; other buttons reach
    // the items below.
    MouseArea {
        parent: page
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.BackButton
        onClicked: page.goBack()
    }
}
