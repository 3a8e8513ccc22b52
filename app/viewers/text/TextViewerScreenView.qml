import QtQuick
import OrvikFiles.Viewers
import OrvikFiles.Viewers.Text

ViewerPage {
    objectName: "textViewerPage"
}
