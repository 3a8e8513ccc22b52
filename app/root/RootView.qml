import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvikFiles
import OrvikFiles.Theme
import OrvikFiles.Config
import OrvikFiles.Browser

// The bottom of the navigation stack: a progress indicator while loading, then the browser or the form.
Item {
    id: view
    required property RootState root

    Loader {
        id: content
        objectName: "rootContent"
        anchors.fill: parent
        focus: true
        sourceComponent: {
            switch (view.root.route) {
            case RootState.Browsing: return browser
            case RootState.Editing: return form
            case RootState.LoadFailed: return loadFailed
            default: return loading
            }
        }
    }

    Component {
        id: loading
        Rectangle {
            color: Theme.background
            BusyIndicator {
                id: loadingIndicator
                objectName: "loadingIndicator"
                anchors.centerIn: parent
                // Spins only once loading lasts long enough to be noticed: a spinner that would flash for a
                // fraction of a second redraws the window every frame while the loads need the same cores.
                running: false
                Timer {
                    interval: 400
                    running: true
                    onTriggered: loadingIndicator.running = true
                }
            }
        }
    }

    Component {
        id: browser
        BrowserScreenView {
            screen: view.root.browserScreen
            stackPage: view
        }
    }

    Component {
        id: form
        ConfigScreenView {
            screen: view.root.configScreen
        }
    }

    Component {
        id: loadFailed
        Rectangle {
            color: Theme.background
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width - 40
                spacing: 16
                ErrorText {
                    objectName: "loadErrorText"
                    Layout.fillWidth: true
                    text: view.root.loadError
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Button {
                    objectName: "retryButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Reintentar"
                    // Material writes button labels in capitals; this one reads as written.
                    font.capitalization: Font.MixedCase
                    onClicked: view.root.retry()
                }
            }
        }
    }
}
