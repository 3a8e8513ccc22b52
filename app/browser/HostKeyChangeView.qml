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
    spacing: 8

    component Fingerprint: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        horizontalAlignment: TextEdit.AlignHCenter
        font.family: "monospace"
        font.pixelSize: 13
        color: Theme.bodyText
        selectionColor: Theme.accent
        selectedTextColor: Theme.textOnAccent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Label {
        Layout.fillWidth: true
        text: "Huella recordada"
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
        color: Theme.mutedText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    Fingerprint {
        objectName: "offeredHostKey"
        text: change.screen.offeredHostKey
    }
    Button {
        objectName: "trustNewKeyButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        text: "Confiar en la clave nueva…"
        font.capitalization: Font.MixedCase
        flat: true
        Accessible.role: Accessible.Button
        Accessible.name: text
        onClicked: confirmation.open()
    }

    Dialog {
        id: confirmation
        objectName: "trustNewKeyDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 400, 440)
        modal: true
        title: "¿Confiar en la clave nueva?"
        Material.background: Theme.surface

        contentItem: Label {
            wrapMode: Text.Wrap
            color: Theme.bodyText
            text: "La clave recordada de " + change.screen.hostKeyServer + " se sustituirá por la nueva. "
                  + "Hazlo solo si sabes por qué ha cambiado: si no, otro equipo podría estar haciéndose pasar "
                  + "por el servidor."
        }

        footer: DialogButtonBox {
            Button {
                objectName: "cancelTrustButton"
                text: "Cancelar"
                font.capitalization: Font.MixedCase
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmTrustButton"
                text: "Confiar"
                font.capitalization: Font.MixedCase
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: change.screen.trustNewHostKey()
    }
}
