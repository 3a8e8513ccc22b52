import QtQuick
import QtQuick.Controls
import OrvikFiles.Theme

// The eye at the trailing end of a field that hides its text: an open eye while the text is hidden, a crossed-out
// eye while it is shown. Put it inside the field's input, so that Tab reaches it right after the field; Tab only:
// a click leaves the keyboard focus in the field.
ToolButton {
    id: eye
    required property bool obscure
    required property string showName
    required property string hideName
    signal flipped()

    anchors.right: parent.right
    anchors.verticalCenter: parent.verticalCenter
    focusPolicy: Qt.TabFocus
    icon.source: obscure ? Theme.icon("eye") : Theme.icon("eye-off")
    icon.color: Theme.mutedText
    Accessible.name: obscure ? showName : hideName
    onClicked: flipped()
    // Space works on any button; Enter here must not reach the field, which would submit.
    Keys.onReturnPressed: flipped()
    Keys.onEnterPressed: flipped()

    // The focused outline: the style's own focus mark is hard to see on the dark field.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 6
        radius: 4
        color: "transparent"
        border.width: 1
        border.color: Theme.accent
        visible: eye.visualFocus
    }
}
