import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Theme
import OrvikFiles.Viewers.Audio

// The seek bar over the position and the length. While the user drags, the bar follows the hand and every step
// seeks; otherwise it follows the player.
ColumnLayout {
    id: block
    required property AudioPlayerScreen screen
    // How far, in milliseconds, the arrow keys move the playback, as they do on the page.
    required property int skipStep
    spacing: 0

    Slider {
        id: bar
        objectName: "seekBar"
        Layout.fillWidth: true
        from: 0
        to: block.screen.seekMaximum
        focusPolicy: Qt.TabFocus
        Material.accent: Theme.accent
        Accessible.name: "Posición"
        onMoved: block.screen.seek(value)
        // Not the bar's own steps: those would be a tenth of a millisecond.
        Keys.onLeftPressed: block.screen.skip(-block.skipStep)
        Keys.onRightPressed: block.screen.skip(block.skipStep)

        Binding on value {
            when: !bar.pressed
            value: block.screen.seekValue
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: bar.leftPadding
        Layout.rightMargin: bar.rightPadding
        Label {
            objectName: "positionText"
            text: block.screen.positionText
            color: Theme.mutedText
            font.pixelSize: 12
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "durationText"
            text: block.screen.durationText
            color: Theme.mutedText
            font.pixelSize: 12
        }
    }
}
