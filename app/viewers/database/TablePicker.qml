import QtQuick
import QtQuick.Controls
import OrvikFiles.Viewers.Database

// The strip of table chips, scrolling sideways when they do not fit.
Flickable {
    id: picker
    required property DatabaseViewerScreen screen

    objectName: "tablePicker"
    contentWidth: chips.width + 2 * chips.x
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

    // Gives the keyboard to the chip of the table shown; false when there is none.
    function focusShownChip() {
        for (let i = 0; i < chipRepeater.count; ++i) {
            const chip = chipRepeater.itemAt(i)
            if (chip && chip.selected) {
                chip.forceActiveFocus()
                return chip.activeFocus
            }
        }
        return false
    }

    // Scrolls the chip that takes the keyboard focus into view.
    function reveal(chip) {
        const left = chip.x + chips.x - 8
        const right = chip.x + chips.x + chip.width + 8
        if (left < contentX)
            contentX = Math.max(0, left)
        else if (right > contentX + width)
            contentX = Math.min(contentWidth - width, right - width)
    }

    Row {
        id: chips
        x: 16
        height: picker.height
        spacing: 8

        Repeater {
            id: chipRepeater
            model: picker.screen.tables
            delegate: TableChip {
                required property string modelData
                anchors.verticalCenter: parent.verticalCenter
                tableName: modelData
                selected: modelData === picker.screen.shownTable
                onClicked: picker.screen.showTable(modelData)
                onActiveFocusChanged: if (activeFocus) picker.reveal(this)
            }
        }
    }
}
