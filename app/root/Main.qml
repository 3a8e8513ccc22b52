import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvikFiles
import OrvikFiles.Theme

ApplicationWindow {
    id: window
    required property RootState root

    width: 420
    height: 820
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: "Orvik Files"
    color: Theme.background

    Material.theme: Material.Dark
    Material.primary: Theme.accent
    Material.accent: Theme.accent
    Material.background: Theme.background
    Material.foreground: Theme.bodyText

    StackView {
        id: stack
        objectName: "navigation"
        anchors.fill: parent
        focus: true
        initialItem: RootView {
            root: window.root
        }
    }
}
