pragma Singleton
import QtQuick

// The app's colour roles, used by name on every screen.
QtObject {
    readonly property color accent: "#FECE00"
    readonly property color textOnAccent: "#1A1400"
    readonly property color background: "#0B0F0D"
    readonly property color surface: "#111815"
    readonly property color bodyText: "#D7F5E3"
    readonly property color mutedText: "#6F8F7E"
    readonly property color line: "#1E2A24"
    readonly property color error: "#FF6B6B"

    // The URL of one of the icons shipped with the app, by file name without ".svg".
    function icon(name) {
        return Qt.resolvedUrl("icons/" + name + ".svg")
    }
}
