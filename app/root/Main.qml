import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvikFiles
import OrvikFiles.Browser
import OrvikFiles.Theme

ApplicationWindow {
    id: window
    required property RootState root

    // A desktop window of about 1000×700 that never outgrows its screen: at most nine tenths of the
    // screen's free area, which leaves room for the window frame.
    function fitted(wanted, screenSize, freeSize) {
        return Math.min(wanted, Math.floor(0.9 * Math.min(screenSize, freeSize)))
    }

    width: fitted(1000, Screen.width, Screen.desktopAvailableWidth)
    height: fitted(700, Screen.height, Screen.desktopAvailableHeight)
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

    SnackBarView {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: Math.min(parent.width - 16, 600)
        z: 1
    }
}
