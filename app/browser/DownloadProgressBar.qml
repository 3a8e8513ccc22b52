import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvikFiles.Theme

// A download's progress bar in the accent colour, told to a screen reader as a progress bar with its value
// (progress_accessible.h).
ProgressBar {
    // The accessible name; declaring it gives the bar the app's own accessible.
    property string progressAccessibleName

    from: 0
    to: 1
    Material.accent: Theme.accent
}
