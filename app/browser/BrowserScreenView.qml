import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Theme

// The folder browser.
Page {
    id: page
    required property BrowserScreen screen

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        Material.background: Theme.background
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            Label {
                objectName: "browserTitle"
                Layout.fillWidth: true
                text: page.screen.title
                color: Theme.accent
                font.pixelSize: 15
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "settingsButton"
                visible: page.screen.canEditSettings
                icon.source: Theme.icon("settings")
                icon.color: Theme.accent
                onClicked: page.screen.editSettings()
            }
        }
    }

    Label {
        anchors.centerIn: parent
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "La lista de archivos estará disponible pronto."
        color: Theme.mutedText
    }
}
