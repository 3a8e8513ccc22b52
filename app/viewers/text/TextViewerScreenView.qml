import QtQuick
import OrvikFiles.Viewers
import OrvikFiles.Viewers.Text

// The text viewer: the file's text in rows that are laid out only while in sight, and a find bar (Ctrl+F).
ViewerPage {
    id: page
    objectName: "textViewerPage"
    readonly property TextViewerScreen textScreen: screen

    onLoadedChanged: {
        if (loaded)
            body.forceActiveFocus()
    }

    FindBar {
        id: findBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        find: page.textScreen.find
        onClosed: body.forceActiveFocus()
    }

    TextBody {
        id: body
        anchors.top: findBar.visible ? findBar.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        screen: page.textScreen
        onFindRequested: findBar.open()
        onFindStepRequested: backwards => findBar.step(backwards)
    }

    Connections {
        target: page.textScreen
        function onRevealRequested(row, from, to) {
            body.reveal(row, from, to)
        }
    }
}
