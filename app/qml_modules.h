#pragma once

// Imports the app's static QML modules into the program that includes this, once per program. Link
// orvik_qml_modules beside it: the two name the same modules.
#include "app/viewers/database/grid_accessible.h"
#include "app/viewers/text/text_accessible.h"

#include <QtQml/qqmlapplicationengine.h>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvikFilesPlugin)
Q_IMPORT_QML_PLUGIN(OrvikFiles_BrowserPlugin)
Q_IMPORT_QML_PLUGIN(OrvikFiles_ConfigPlugin)
Q_IMPORT_QML_PLUGIN(OrvikFiles_ThemePlugin)
Q_IMPORT_QML_PLUGIN(OrvikFiles_ViewersPlugin)
Q_IMPORT_QML_PLUGIN(OrvikFiles_Viewers_TextPlugin)
Q_IMPORT_QML_PLUGIN(OrvikFiles_Viewers_ImagePlugin)
Q_IMPORT_QML_PLUGIN(OrvikFiles_Viewers_DatabasePlugin)
Q_IMPORT_QML_PLUGIN(OrvikFiles_Viewers_AudioPlugin)

// Loads the app's window over the root screen's state, as the app starts it. The modules' files live in the
// resources under ":/<URI as a path>/"; an engine finds their qmldir files, and with them the QML types of each
// module, only with the resources' root among its import paths.
inline void loadAppWindow(QQmlApplicationEngine &engine, QObject *root)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("root"), QVariant::fromValue(root)}});
    engine.load(QUrl(QStringLiteral("qrc:/OrvikFiles/Main.qml")));
    // The viewers' own accessibles, before any viewer is shown. After the window: Qt asks the factory installed
    // last first, and Qt Quick installs its own when its module is first imported.
    textviewer::installAccessibility();
    database_viewer::installGridAccessibility();
}
