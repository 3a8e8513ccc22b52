import QtQuick
import OrvikFiles.Viewers
import OrvikFiles.Viewers.Image

// The picture on black, fitted to the body; it zooms with the wheel, a pinch, a double click or +, - and 0, and
// pans by dragging or with the arrow keys. All the arithmetic lives in PictureViewport.
ViewerPage {
    id: page
    objectName: "imageViewerPage"
    backdrop: "black"

    // The picture takes the keyboard once it shows, for its zoom and pan keys.
    onLoadedChanged: {
        if (loaded)
            body.forceActiveFocus()
    }

    Item {
        id: body
        objectName: "pictureBody"
        anchors.fill: parent
        clip: true
        focus: true
        // Tab comes back to the picture from the back control, and with it the zoom and pan keys.
        activeFocusOnTab: true
        Accessible.role: Accessible.Graphic
        Accessible.name: page.screen.name
        Accessible.focusable: true

        readonly property real panStep: 48
        readonly property real zoomStep: 1.25

        PictureViewport {
            id: viewport
            objectName: "pictureViewport"
            viewSize: Qt.size(body.width, body.height)
            pictureSize: page.screen.pictureSize
        }

        Item {
            objectName: "pictureContent"
            x: viewport.panX
            y: viewport.panY
            width: body.width
            height: body.height
            scale: viewport.zoom
            transformOrigin: Item.TopLeft

            // The preview always; the whole picture over it once the zoom shows it larger than the preview.
            PictureItem {
                objectName: "picture"
                x: viewport.pictureRect.x
                y: viewport.pictureRect.y
                width: viewport.pictureRect.width
                height: viewport.pictureRect.height
                image: page.screen.preview
                visible: page.screen.pictureSize.width > 0
                Accessible.role: Accessible.Graphic
                Accessible.name: page.screen.name
            }

            Loader {
                objectName: "pictureDetail"
                x: viewport.pictureRect.x
                y: viewport.pictureRect.y
                width: viewport.pictureRect.width
                height: viewport.pictureRect.height
                // Device pixels the picture covers now, against the pixels the preview has.
                readonly property bool previewTooCoarse: viewport.pictureRect.width * viewport.zoom
                                                         * Screen.devicePixelRatio > page.screen.previewSize.width * 1.01
                // Once loaded it stays: zooming out and in again should not upload the picture twice.
                onPreviewTooCoarseChanged: {
                    if (previewTooCoarse)
                        active = true
                }
                active: false
                sourceComponent: PictureItem { image: page.screen.picture }
            }
        }

        MouseArea {
            id: pointer
            objectName: "picturePointer"
            anchors.fill: parent
            property point last
            // Presses seen here: a double click zooms only when both its clicks landed on the picture, not when
            // its first one opened the viewer from the listing.
            property int presses: 0
            cursorShape: pressed && viewport.zoomed ? Qt.ClosedHandCursor
                                                    : viewport.zoomed ? Qt.OpenHandCursor : Qt.ArrowCursor
            onPressed: mouse => {
                last = Qt.point(mouse.x, mouse.y)
                presses += 1
            }
            onPositionChanged: mouse => {
                viewport.panBy(mouse.x - last.x, mouse.y - last.y)
                last = Qt.point(mouse.x, mouse.y)
            }
            onDoubleClicked: mouse => {
                if (presses >= 2)
                    viewport.toggleAt(mouse.x, mouse.y)
            }
            onWheel: wheel => viewport.zoomBy(Math.pow(body.zoomStep, wheel.angleDelta.y / 120), wheel.x, wheel.y)
        }

        PinchHandler {
            target: null
            property real lastScale: 1
            property point lastCentroid
            onActiveChanged: {
                lastScale = 1
                lastCentroid = centroid.position
            }
            onActiveScaleChanged: {
                viewport.zoomBy(activeScale / lastScale, centroid.position.x, centroid.position.y)
                lastScale = activeScale
            }
            onCentroidChanged: {
                if (!active)
                    return
                viewport.panBy(centroid.position.x - lastCentroid.x, centroid.position.y - lastCentroid.y)
                lastCentroid = centroid.position
            }
        }

        Keys.onPressed: event => {
            if (event.modifiers & (Qt.AltModifier | Qt.ControlModifier | Qt.MetaModifier))
                return
            const middleX = body.width / 2
            const middleY = body.height / 2
            switch (event.key) {
            case Qt.Key_Plus:
            case Qt.Key_Equal:
                viewport.zoomBy(body.zoomStep, middleX, middleY)
                break
            case Qt.Key_Minus:
                viewport.zoomBy(1 / body.zoomStep, middleX, middleY)
                break
            case Qt.Key_0:
                viewport.fit()
                break
            case Qt.Key_Left:
                viewport.panBy(body.panStep, 0)
                break
            case Qt.Key_Right:
                viewport.panBy(-body.panStep, 0)
                break
            case Qt.Key_Up:
                viewport.panBy(0, body.panStep)
                break
            case Qt.Key_Down:
                viewport.panBy(0, -body.panStep)
                break
            default:
                return
            }
            event.accepted = true
        }
    }
}
