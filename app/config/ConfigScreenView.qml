import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Config
import OrvikFiles.Theme

// The settings form. All state and rules live in ConfigScreen; this file only lays it out.
Page {
    id: page
    required property ConfigScreen screen
    // The form keeps a readable width in a wide window and stays centred.
    readonly property int readableWidth: 560
    readonly property int inset: 20

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        Material.background: Theme.background
        Label {
            anchors.verticalCenter: parent.verticalCenter
            x: 20
            text: "CONFIGURAR VPS"
            color: Theme.accent
            font.pixelSize: 15
            font.letterSpacing: 2
            font.bold: true
        }
    }

    ScrollView {
        id: scroll
        objectName: "formScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: form.implicitHeight + 2 * page.inset

        ColumnLayout {
            id: form
            objectName: "formColumn"
            width: Math.min(page.readableWidth, scroll.availableWidth - 2 * page.inset)
            x: (scroll.availableWidth - width) / 2
            y: page.inset
            spacing: 0

            Label {
                Layout.fillWidth: true
                text: "Se conecta directo a tu VPS por SSH/SFTP, como haría la terminal. Estas credenciales quedan cifradas solo en este teléfono: nunca se suben a ningún servidor de Orvik."
                color: Theme.mutedText
                font.pixelSize: 13
                lineHeight: 1.5
                wrapMode: Text.Wrap
            }

            FormField {
                id: hostField
                objectName: "hostField"
                Layout.fillWidth: true
                Layout.topMargin: 20
                label: "IP o host del VPS"
                hint: "203.0.113.10"
                text: page.screen.host
                error: page.screen.hostError
                input.focus: true
                onEdited: text => page.screen.host = text
                onSubmitted: page.screen.save()
            }

            FormField {
                objectName: "portField"
                Layout.fillWidth: true
                Layout.topMargin: 12
                label: "Puerto SSH"
                hint: "22"
                inputMethodHints: Qt.ImhDigitsOnly
                text: page.screen.port
                error: page.screen.portError
                onEdited: text => page.screen.port = text
                onSubmitted: page.screen.save()
            }

            FormField {
                objectName: "userField"
                Layout.fillWidth: true
                Layout.topMargin: 12
                label: "Usuario"
                hint: "usuario SSH"
                text: page.screen.username
                error: page.screen.usernameError
                onEdited: text => page.screen.username = text
                onSubmitted: page.screen.save()
            }

            FormField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                Layout.topMargin: 12
                label: "Contraseña"
                hint: "contraseña SSH"
                echoMode: page.screen.obscure ? TextInput.Password : TextInput.Normal
                // Kept out of the input method's memory, also while the eye shows the text.
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                trailingSpace: eyeButton.width
                text: page.screen.password
                error: page.screen.passwordError
                onEdited: text => page.screen.password = text
                onSubmitted: page.screen.save()

                ToolButton {
                    id: eyeButton
                    objectName: "eyeButton"
                    parent: passwordField.input
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    focusPolicy: Qt.NoFocus
                    icon.source: page.screen.obscure ? Theme.icon("eye") : Theme.icon("eye-off")
                    icon.color: Theme.mutedText
                    Accessible.name: page.screen.obscure ? "Mostrar contraseña" : "Ocultar contraseña"
                    onClicked: page.screen.toggleObscure()
                }
            }

            FormField {
                objectName: "startDirField"
                Layout.fillWidth: true
                Layout.topMargin: 12
                label: "Carpeta inicial (opcional)"
                hint: "vacío = home del usuario"
                text: page.screen.startDir
                onEdited: text => page.screen.startDir = text
                onSubmitted: page.screen.save()
            }

            Button {
                objectName: "saveButton"
                Layout.fillWidth: true
                Layout.topMargin: 24
                enabled: !page.screen.saving
                topPadding: 12
                bottomPadding: 12
                Material.background: Theme.accent
                Material.foreground: Theme.textOnAccent
                text: page.screen.saving ? "Guardando…" : "GUARDAR Y CONECTAR"
                onClicked: page.screen.save()
            }

            Label {
                objectName: "saveErrorText"
                Layout.fillWidth: true
                Layout.topMargin: 12
                visible: text.length > 0
                text: page.screen.saveError
                color: Theme.error
                wrapMode: Text.Wrap
            }
        }
    }
}
