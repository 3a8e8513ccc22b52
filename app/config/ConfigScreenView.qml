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

    // The keyboard focus goes to the first field as soon as the form is shown. Forced, through every focus
    // scope above: an item above the form that is no focus scope (the bottom page of the navigation stack)
    // may hold the focus otherwise.
    Component.onCompleted: hostField.input.forceActiveFocus()
    background: Rectangle { color: Theme.background }

    // Tab moves through a form taller than a short window: keep the focused item in view.
    function keepInView(item) {
        if (!item || !isInForm(item))
            return
        const flick = scroll.contentItem
        const top = item.mapToItem(flick.contentItem, 0, 0).y - inset
        const bottom = top + item.height + 2 * inset
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom, flick.contentHeight) - flick.height
    }

    function isInForm(item) {
        for (let up = item; up; up = up.parent) {
            if (up === form)
                return true
        }
        return false
    }

    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() { page.keepInView(page.Window.activeFocusItem) }
    }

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

    // The form's main action stays in sight whatever the window's height and however long the form grows (a key's
    // passphrase, the validators' messages): the fields scroll above it.
    footer: Rectangle {
        objectName: "formActions"
        color: Theme.background
        implicitHeight: actions.implicitHeight + 12 + page.inset

        // Where the fields scroll away under the action area.
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.line
            visible: scroll.contentItem.contentY + scroll.height < scroll.contentItem.contentHeight
        }

        ColumnLayout {
            id: actions
            width: Math.min(page.readableWidth, parent.width - 2 * page.inset)
            x: (parent.width - width) / 2
            y: 12
            spacing: 12

            ErrorText {
                objectName: "saveErrorText"
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.screen.saveError
                wrapMode: Text.Wrap
            }

            Button {
                objectName: "saveButton"
                Layout.fillWidth: true
                enabled: !page.screen.saving
                topPadding: 12
                bottomPadding: 12
                Material.background: Theme.accent
                Material.foreground: Theme.textOnAccent
                text: page.screen.saving ? "Guardando…" : "GUARDAR Y CONECTAR"
                // Material writes button labels in capitals; "Guardando…" reads as written.
                font.capitalization: Font.MixedCase
                onClicked: page.screen.save()
                Keys.onReturnPressed: page.screen.save()
                Keys.onEnterPressed: page.screen.save()
            }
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

                // Inside the field, so that Tab reaches it right after the password.
                EyeButton {
                    id: eyeButton
                    objectName: "eyeButton"
                    parent: passwordField.input
                    obscure: page.screen.obscure
                    showName: "Mostrar contraseña"
                    hideName: "Ocultar contraseña"
                    onFlipped: page.screen.toggleObscure()
                }
            }

            // The optional private key: a file chosen in the platform's dialog, its passphrase, the SSH agent.
            KeyFileRow {
                objectName: "keyFileRow"
                Layout.fillWidth: true
                Layout.topMargin: 12
                screen: page.screen
            }

            FormField {
                id: passphraseField
                objectName: "passphraseField"
                Layout.fillWidth: true
                Layout.topMargin: 12
                visible: page.screen.keyPath.length > 0
                label: "Frase de paso de la clave"
                hint: "vacía si la clave no tiene"
                echoMode: page.screen.obscurePassphrase ? TextInput.Password : TextInput.Normal
                // Kept out of the input method's memory, also while the eye shows the text.
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                trailingSpace: passphraseEye.width
                text: page.screen.keyPassphrase
                onEdited: text => page.screen.keyPassphrase = text
                onSubmitted: page.screen.save()

                EyeButton {
                    id: passphraseEye
                    objectName: "passphraseEyeButton"
                    parent: passphraseField.input
                    obscure: page.screen.obscurePassphrase
                    showName: "Mostrar frase de paso"
                    hideName: "Ocultar frase de paso"
                    onFlipped: page.screen.togglePassphraseObscure()
                }
            }

            CheckBox {
                objectName: "agentCheckBox"
                Layout.topMargin: 4
                leftPadding: 0
                text: "Usar el agente SSH"
                checked: page.screen.useAgent
                onToggled: page.screen.useAgent = checked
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
        }
    }
}
