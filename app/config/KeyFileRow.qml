import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Config
import OrvikFiles.Theme

// The optional private key of the settings form: a button that opens the platform's file dialog, the chosen
// file's name, and a button that removes it.
ColumnLayout {
    id: row
    required property ConfigScreen screen
    readonly property bool chosen: screen.keyPath.length > 0

    spacing: 4

    Label {
        text: "Clave privada (opcional)"
        color: Theme.mutedText
        font.pixelSize: 12
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Button {
            objectName: "keyChooseButton"
            text: row.chosen ? "Cambiar…" : "Elegir archivo…"
            font.capitalization: Font.MixedCase
            Material.background: Theme.surface
            Material.foreground: Theme.bodyText
            Accessible.name: row.chosen ? "Cambiar la clave privada" : "Elegir la clave privada"
            onClicked: row.screen.chooseKey()
            Keys.onReturnPressed: row.screen.chooseKey()
            Keys.onEnterPressed: row.screen.chooseKey()
        }

        Label {
            objectName: "keyFileName"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: row.chosen ? row.screen.keyFileName : "ninguna"
            color: row.chosen ? Theme.bodyText : Theme.mutedText
            elide: Text.ElideMiddle
        }

        ToolButton {
            objectName: "keyRemoveButton"
            visible: row.chosen
            icon.source: Theme.icon("close")
            icon.color: Theme.mutedText
            Accessible.name: "Quitar la clave privada"
            onClicked: row.screen.removeKey()
            Keys.onReturnPressed: row.screen.removeKey()
            Keys.onEnterPressed: row.screen.removeKey()
        }
    }
}
