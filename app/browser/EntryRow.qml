import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import OrvikFiles.Theme

// One row of the listing: the kind's icon, the name, and the size label in a column of its own. A click
// opens the entry; a right click or a long press asks for its options. Names come from the server: they are
// drawn as they are, never read as markup.
Item {
    id: row
    required property int index
    required property string name
    required property bool isDir
    required property string icon
    required property string sizeLabel
    property bool current: false

    signal activated(int index)
    signal optionsRequested(int index)

    objectName: "entry:" + name
    implicitHeight: 52
    Accessible.role: Accessible.ListItem
    Accessible.name: name + (isDir ? ", carpeta" : "") + ", " + sizeLabel
    Accessible.selected: current

    // Dividers go between rows only.
    Rectangle {
        visible: row.index > 0
        width: parent.width
        height: 1
        color: Theme.line
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16

        IconImage {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            sourceSize: Qt.size(24, 24)
            source: Theme.icon(row.icon)
            color: Theme.accent
        }
        Label {
            Layout.fillWidth: true
            text: row.name
            textFormat: Text.PlainText
            color: Theme.bodyText
            font.pixelSize: 14
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            objectName: "sizeLabel"
            Layout.preferredWidth: 84
            text: row.sizeLabel
            textFormat: Text.PlainText
            color: Theme.mutedText
            font.pixelSize: 11
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                row.optionsRequested(row.index)
            else
                row.activated(row.index)
        }
        onPressAndHold: mouse => {
            if (mouse.button === Qt.LeftButton)
                row.optionsRequested(row.index)
        }
        // A double click does what its first click did: its second click, which may land on a row of the
        // listing that click opened, is no click of its own.
        onDoubleClicked: {}
    }
}
