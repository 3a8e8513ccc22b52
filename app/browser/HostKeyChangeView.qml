import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Browser
import OrvikFiles.Theme

// Under a connection refused for a changed host key: both fingerprints, to compare with what the server's
// administrator says, and the way to trust the new key, which asks once more before anything is replaced.
ColumnLayout {
    id: change
    required property BrowserScreen screen
    // Whether the user has asked to trust the new key and is being asked once more.
    property bool confirming: false
    spacing: 8

    component Fingerprint: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        horizontalAlignment: TextEdit.AlignHCenter
        textFormat: TextEdit.PlainText
        font: Fonts.fixedPitch(13)
        color: Theme.bodyText
        selectionColor: Theme.accent
        selectedTextColor: Theme.textOnAccent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Label {
        Layout.fillWidth: true
        text: "Huella recordada"
        textFormat: Text.PlainText
        color: Theme.mutedText
        horizontalAlignment: Text.AlignHCenter
    }
    Fingerprint {
        objectName: "rememberedHostKey"
        text: change.screen.rememberedHostKey
    }
    Label {
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: "Huella que muestra ahora el servidor (" + change.screen.offeredHostKeyType + ")"
        textFormat: Text.PlainText
        color: Theme.mutedText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    Fingerprint {
        objectName: "offeredHostKey"
        text: change.screen.offeredHostKey
    }
    OutlinedButton {
        objectName: "trustNewKeyButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        visible: !change.confirming
        text: "Confiar en la clave nueva…"
        onClicked: {
            change.confirming = true
            cancelButton.forceActiveFocus()
        }
    }

    // The second question, in place of the button that asked the first.
    Label {
        objectName: "trustQuestion"
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: change.confirming
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.bodyText
        textFormat: Text.PlainText
        text: "¿Confiar en la clave nueva? La clave recordada de " + change.screen.hostKeyServer
              + " se sustituirá. Hazlo solo si sabes por qué ha cambiado: si no, otro equipo podría estar "
              + "haciéndose pasar por el servidor."
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        visible: change.confirming
        spacing: 16
        Button {
            id: cancelButton
            objectName: "cancelTrustButton"
            text: "Cancelar"
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: change.confirming = false
            Keys.onEscapePressed: clicked()
        }
        Button {
            objectName: "confirmTrustButton"
            text: "Confiar"
            font.capitalization: Font.MixedCase
            flat: true
            Material.foreground: Theme.accent
            Accessible.name: text
            onClicked: {
                change.confirming = false
                change.screen.trustNewHostKey()
            }
            Keys.onEscapePressed: cancelButton.clicked()
        }
    }
}
