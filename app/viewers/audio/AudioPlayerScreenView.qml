import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvikFiles.Theme
import OrvikFiles.Viewers
import OrvikFiles.Viewers.Audio

// The audio player: a music note, the seek bar with the position and the length, and one play/pause button.
// Space plays or pauses, the arrow keys move 5 seconds; the controls are reachable with Tab.
ViewerPage {
    id: page
    objectName: "audioPlayerPage"
    readonly property AudioPlayerScreen audioScreen: screen
    // How far, in milliseconds, the arrow keys move the playback.
    readonly property int skipStep: 5000

    // Play/pause takes the keyboard once the controls show.
    onLoadedChanged: {
        if (loaded)
            playPauseButton.forceActiveFocus()
    }

    Keys.onPressed: event => {
        if (!page.loaded || event.modifiers !== Qt.NoModifier)
            return
        if (event.key === Qt.Key_Space)
            page.audioScreen.togglePlayback()
        else if (event.key === Qt.Key_Left)
            page.audioScreen.skip(-page.skipStep)
        else if (event.key === Qt.Key_Right)
            page.audioScreen.skip(page.skipStep)
        else
            return
        event.accepted = true
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 0

        IconImage {
            objectName: "musicIcon"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 72
            Layout.preferredHeight: 72
            sourceSize: Qt.size(72, 72)
            source: Theme.icon("music-note")
            color: Theme.accent
        }

        Item { Layout.preferredHeight: 24 }

        SeekBlock {
            Layout.fillWidth: true
            screen: page.audioScreen
            skipStep: page.skipStep
        }

        Item { Layout.preferredHeight: 12 }

        RoundButton {
            id: playPauseButton
            objectName: "playPauseButton"
            Layout.alignment: Qt.AlignHCenter
            padding: 0
            flat: true
            focusPolicy: Qt.TabFocus
            icon.source: Theme.icon(page.audioScreen.playing ? "pause-circle" : "play-circle")
            icon.color: Theme.accent
            icon.width: 56
            icon.height: 56
            Accessible.name: page.audioScreen.playing ? "Pausar" : "Reproducir"
            onClicked: page.audioScreen.togglePlayback()
        }
    }
}
