import QtQuick
import OrvikFiles.Viewers
import OrvikFiles.Viewers.Database

ViewerPage {
    objectName: "databaseViewerPage"
}
