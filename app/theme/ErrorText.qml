import QtQuick
import QtQuick.Controls

// A failure's text in the error colour, drawn as it is written (it often holds the server's words), and
// announced by screen readers as it appears: an alert that appears is what they pick up. The alert is this item
// around the text, since Qt Quick 6.4 gives a text item its own role over whatever QML sets.
Item {
    id: alert
    property alias text: label.text
    property alias font: label.font
    property alias wrapMode: label.wrapMode
    property alias horizontalAlignment: label.horizontalAlignment
    property alias verticalAlignment: label.verticalAlignment

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Label {
        id: label
        anchors.fill: parent
        textFormat: Text.PlainText
        color: Theme.error
        // Told through the alert.
        Accessible.ignored: true
    }
}
