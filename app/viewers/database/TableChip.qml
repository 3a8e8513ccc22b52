import QtQuick
import QtQuick.Controls
import OrvikFiles.Theme

// One table's choice chip: filled with the accent colour while its table is shown.
AbstractButton {
    id: chip
    required property string tableName
    property bool selected: false

    objectName: "tableChip:" + tableName
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: 32
    leftPadding: 12
    rightPadding: 12
    focusPolicy: Qt.StrongFocus
    // Checked while its table is shown: a screen reader tells which chip is chosen by this, not by colour. The
    // button reports its own checked state to assistive technology, over Accessible.checked. The chips of one
    // picker are exclusive, so a click on the shown table's chip leaves it checked.
    checkable: true
    autoExclusive: true
    checked: selected
    Accessible.role: Accessible.RadioButton
    Accessible.name: tableName

    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()

    contentItem: Text {
        id: label
        text: chip.tableName
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: chip.selected ? Theme.textOnAccent : Theme.bodyText
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 8
        color: chip.selected ? Theme.accent : Theme.surface
        border.width: chip.visualFocus ? 2 : 1
        border.color: chip.selected || chip.visualFocus ? Theme.accent : Theme.line
    }
}
