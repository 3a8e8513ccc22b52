import QtQuick
import QtQuick.Controls
import OrvikFiles.Browser
import OrvikFiles.Theme

// The snack-bar message showing now, across the bottom of the window over every screen.
Rectangle {
    id: bar
    objectName: "snackBar"
    readonly property string message: SnackBar.message

    visible: message !== ""
    height: visible ? Math.max(48, text.implicitHeight + 28) : 0
    color: Theme.surface
    border.color: Theme.line
    radius: 4
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    // A click puts the message away.
    TapHandler {
        onTapped: SnackBar.dismiss()
    }

    Label {
        id: text
        objectName: "snackBarText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: bar.message
        // Messages carry file names and the server's own words.
        textFormat: Text.PlainText
        color: Theme.bodyText
        wrapMode: Text.Wrap
    }
}
