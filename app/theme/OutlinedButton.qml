import QtQuick
import QtQuick.Controls

// A secondary action beside a message: a rounded outline instead of a filled button, its label as written
// (Material would write it in capitals).
Button {
    font.capitalization: Font.MixedCase
    flat: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 40
        radius: 20
        color: "transparent"
        border.color: Theme.line
    }
}
