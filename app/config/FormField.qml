import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvikFiles.Theme

// One labelled text field of a form: the shared look, and the validator's message under it.
ColumnLayout {
    id: field
    property alias label: caption.text
    property alias hint: input.placeholderText
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias input: input
    property string error
    property real trailingSpace: 0
    signal edited(string text)
    signal submitted()

    spacing: 4

    Label {
        id: caption
        textFormat: Text.PlainText
        color: Theme.mutedText
        font.pixelSize: 12
    }

    TextField {
        id: input
        Layout.fillWidth: true
        color: Theme.bodyText
        placeholderTextColor: Theme.mutedText
        leftPadding: 12
        rightPadding: 12 + field.trailingSpace
        topPadding: 12
        bottomPadding: 12
        selectByMouse: true
        // Named by its caption: without a name a screen reader says only the hint. Declaring it gives
        // the field the accessible that tells no more than the screen shows (form_field_accessible.h).
        property string accessibleName: caption.text
        onTextEdited: field.edited(text)
        onAccepted: field.submitted()
        background: Rectangle {
            implicitHeight: 48
            radius: 4
            color: Theme.surface
            border.width: 1
            border.color: input.activeFocus ? Theme.accent : Theme.line
        }
    }

    ErrorText {
        objectName: "errorText"
        visible: field.error.length > 0
        text: field.error
        font.pixelSize: 12
    }
}
