import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Browser
import OrvikFiles.Theme

// The downloads running now, one row each, above the listing of every browser screen: the file's name, a bar of
// how far it is of its listed size (running to and fro when the size is not known), speed and time left, and
// "Cancelar".
Rectangle {
    id: panel
    objectName: "downloadsPanel"
    visible: Downloads.count > 0
    implicitHeight: visible ? rows.implicitHeight + 8 : 0
    color: Theme.surface

    ColumnLayout {
        id: rows
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 4
        spacing: 4

        Repeater {
            model: Downloads
            delegate: RowLayout {
                id: row
                required property int index
                required property string name
                required property real fraction
                required property bool indeterminate
                required property string detail

                objectName: "downloadRow:" + name
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 8
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        color: Theme.bodyText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                    DownloadProgressBar {
                        objectName: "downloadProgress:" + row.name
                        Layout.fillWidth: true
                        value: row.fraction
                        indeterminate: row.indeterminate
                        progressAccessibleName: "Descarga de " + row.name
                    }
                    Label {
                        objectName: "downloadDetail:" + row.name
                        Layout.fillWidth: true
                        text: row.detail
                        color: Theme.mutedText
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                Button {
                    objectName: "downloadCancel:" + row.name
                    text: "Cancelar"
                    flat: true
                    // Reached with Tab; a click leaves the keyboard where it was, in the listing.
                    focusPolicy: Qt.TabFocus
                    Material.foreground: Theme.accent
                    Accessible.name: "Cancelar la descarga de " + row.name
                    onClicked: Downloads.cancel(row.index)
                }
            }
        }
    }
}
