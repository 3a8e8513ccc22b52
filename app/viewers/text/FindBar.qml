import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Theme
import OrvikFiles.Viewers.Text

// Finding in the text: the query, how many matches there are and which one is shown, and steps between them.
// Enter or F3 goes to the next match, with Shift to the one before; Escape closes the bar.
Rectangle {
    id: bar
    required property TextFind find

    signal closed()

    function open() {
        visible = true
        field.forceActiveFocus()
        field.selectAll()
    }

    function close() {
        visible = false
        closed()
    }

    function step(backwards) {
        if (backwards)
            find.previous()
        else
            find.next()
    }

    objectName: "findBar"
    visible: false
    implicitHeight: 52
    color: Theme.surface

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape) {
            bar.close()
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_F3) {
            bar.step(event.modifiers & Qt.ShiftModifier)
        } else if (event.matches(StandardKey.Find)) {
            bar.open()
        } else {
            return
        }
        event.accepted = true
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 2

        TextField {
            id: field
            objectName: "findField"
            Layout.fillWidth: true
            Layout.minimumWidth: 60
            placeholderText: "Buscar"
            Accessible.name: "Buscar en el texto"
            color: Theme.bodyText
            Material.accent: Theme.accent
            text: bar.find.query
            onTextEdited: bar.find.query = text
            // Before the field, which would take Enter for itself.
            Keys.forwardTo: [bar]
        }
        Label {
            objectName: "findCount"
            text: bar.find.summary
            textFormat: Text.PlainText
            color: Theme.mutedText
            Accessible.name: text
        }
        ToolButton {
            objectName: "findPrevious"
            focusPolicy: Qt.TabFocus
            enabled: bar.find.count > 0
            icon.source: Theme.icon("chevron-up")
            icon.color: Theme.accent
            Accessible.name: "Resultado anterior"
            onClicked: bar.find.previous()
        }
        ToolButton {
            objectName: "findNext"
            focusPolicy: Qt.TabFocus
            enabled: bar.find.count > 0
            icon.source: Theme.icon("chevron-down")
            icon.color: Theme.accent
            Accessible.name: "Resultado siguiente"
            onClicked: bar.find.next()
        }
        ToolButton {
            objectName: "findClose"
            focusPolicy: Qt.TabFocus
            icon.source: Theme.icon("close")
            icon.color: Theme.accent
            Accessible.name: "Cerrar búsqueda"
            onClicked: bar.close()
        }
    }
}
