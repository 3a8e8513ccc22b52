import QtQuick
import QtQuick.Controls
import OrvikFiles.Theme
import OrvikFiles.Viewers.Text

// The text as a list of rows that scrolls vertically. The mouse selects across rows (press and drag, Shift+click
// to extend, dragging past an edge scrolls), the right button opens the copy menu, and the keys scroll, select
// all, copy and find.
FocusScope {
    id: body
    required property TextViewerScreen screen

    signal findRequested()
    signal findStepRequested(bool backwards)

    readonly property real lineStep: 13 * 1.5

    // The character offset in the whole text under a point of the body; points above or below the list count
    // as its top or bottom row.
    function offsetAt(x, y) {
        const inside = mapToItem(rowList.contentItem, Math.max(0, Math.min(width - 1, x)),
                                 Math.max(0, Math.min(rowList.height - 1, y)))
        const index = rowList.indexAt(inside.x, inside.y)
        if (index < 0) {
            const first = rowList.itemAtIndex(0)
            return first !== null && inside.y < first.y ? 0 : screen.textLength
        }
        const row = rowList.itemAtIndex(index)
        const point = row.mapFromItem(rowList.contentItem, inside.x, inside.y)
        return row.rowStart + row.positionAt(point.x, point.y)
    }

    function scrollTo(y) {
        const top = rowList.originY - rowList.topMargin
        const bottom = Math.max(top, rowList.originY + rowList.contentHeight + rowList.bottomMargin - rowList.height)
        rowList.contentY = Math.max(top, Math.min(bottom, y))
    }

    // The list's own positioning builds the rows there, which settles their heights; the margin is then
    // scrolled into sight as well.
    function scrollToEdge(end) {
        if (end) {
            rowList.positionViewAtEnd()
            scrollTo(Number.MAX_VALUE)
        } else {
            rowList.positionViewAtBeginning()
            scrollTo(-Number.MAX_VALUE)
        }
    }

    function scrollBy(step) {
        scrollTo(rowList.contentY + step)
    }

    // Brings the characters from..to of a row into sight, a third of the way down when they were out of it.
    function reveal(index, from, to) {
        rowList.positionViewAtIndex(index, ListView.Contain)
        const row = rowList.itemAtIndex(index)
        if (row === null)
            return
        const first = row.positionToRectangle(from)
        const last = row.positionToRectangle(to)
        const top = row.y + first.y
        const bottom = row.y + last.y + last.height
        if (top < rowList.contentY || bottom > rowList.contentY + rowList.height)
            scrollTo(top - rowList.height / 3)
    }

    function extendSelectionTo(x, y) {
        screen.select(screen.selectionAnchor, offsetAt(x, y))
    }

    ListView {
        id: rowList
        objectName: "textRows"
        anchors.fill: parent
        focus: true
        clip: true
        model: body.screen.rows
        topMargin: 16
        bottomMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        // Rows scrolled out of sight are kept and given new text rather than made afresh.
        reuseItems: true
        activeFocusOnTab: true
        // Gives the list the accessible that reads out this screen's text (text_accessible.h).
        property TextViewerScreen accessibleText: body.screen
        Accessible.role: Accessible.EditableText
        Accessible.name: "Texto del archivo"
        ScrollBar.vertical: verticalBar

        delegate: TextRowView {
            screen: body.screen
            width: rowList.width
        }

        Keys.onPressed: event => {
            if (event.matches(StandardKey.Copy))
                body.screen.copy()
            else if (event.matches(StandardKey.SelectAll))
                body.screen.selectAll()
            else if (event.matches(StandardKey.Find))
                body.findRequested()
            else if (event.key === Qt.Key_F3)
                body.findStepRequested(event.modifiers & Qt.ShiftModifier)
            else if (event.key === Qt.Key_Down)
                body.scrollBy(body.lineStep)
            else if (event.key === Qt.Key_Up)
                body.scrollBy(-body.lineStep)
            else if (event.key === Qt.Key_PageDown)
                body.scrollBy(rowList.height - body.lineStep)
            else if (event.key === Qt.Key_PageUp)
                body.scrollBy(-(rowList.height - body.lineStep))
            else if (event.key === Qt.Key_Home)
                body.scrollToEdge(false)
            else if (event.key === Qt.Key_End)
                body.scrollToEdge(true)
            else
                return
            event.accepted = true
        }
    }

    MouseArea {
        id: pointer
        objectName: "textPointer"
        anchors.fill: rowList
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.IBeamCursor

        onPressed: mouse => {
            rowList.forceActiveFocus()
            if (mouse.button === Qt.RightButton) {
                menu.popup()
                return
            }
            const offset = body.offsetAt(mouse.x, mouse.y)
            if (mouse.modifiers & Qt.ShiftModifier)
                body.screen.select(body.screen.selectionAnchor, offset)
            else
                body.screen.select(offset, offset)
        }
        onPositionChanged: mouse => {
            if (pressedButtons & Qt.LeftButton)
                body.extendSelectionTo(mouse.x, mouse.y)
        }
    }

    // While a selecting drag is held past the top or bottom edge, the text scrolls towards it.
    Timer {
        interval: 16
        repeat: true
        running: (pointer.pressedButtons & Qt.LeftButton)
                 && (pointer.mouseY < 0 || pointer.mouseY > pointer.height)
        onTriggered: {
            const past = pointer.mouseY < 0 ? pointer.mouseY : pointer.mouseY - pointer.height
            body.scrollBy(Math.max(-body.lineStep * 4, Math.min(body.lineStep * 4, past)))
            body.extendSelectionTo(pointer.mouseX, pointer.mouseY)
        }
    }

    ScrollBar {
        id: verticalBar
        anchors.top: rowList.top
        anchors.right: rowList.right
        anchors.bottom: rowList.bottom
    }

    Menu {
        id: menu
        objectName: "textMenu"
        onClosed: rowList.forceActiveFocus()

        MenuItem {
            objectName: "copyMenuItem"
            text: "Copiar"
            enabled: body.screen.selectionEnd > body.screen.selectionStart
            onTriggered: body.screen.copy()
        }
        MenuItem {
            objectName: "selectAllMenuItem"
            text: "Seleccionar todo"
            onTriggered: body.screen.selectAll()
        }
    }
}
