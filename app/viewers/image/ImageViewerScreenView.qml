import QtQuick
import OrvikFiles.Viewers
import OrvikFiles.Viewers.Image

ViewerPage {
    objectName: "imageViewerPage"
}
