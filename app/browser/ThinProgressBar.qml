import QtQuick
import OrvikFiles.Theme

// An indeterminate progress bar two pixels high: a segment of the accent colour running over the line colour.
Rectangle {
    id: bar
    implicitHeight: 2
    color: Theme.line
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Actualizando"

    Rectangle {
        id: segment
        width: bar.width / 3
        height: bar.height
        color: Theme.accent

        NumberAnimation on x {
            from: -segment.width
            to: bar.width
            duration: 1200
            loops: Animation.Infinite
            running: bar.visible
        }
    }
}
