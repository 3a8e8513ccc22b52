#include "app/browser/download_folder.h"
#include "app/qml_modules.h"
#include "app/root/root.h"
#include "app/viewers/audio/audio_playback.h"
#include "app/viewers/audio/player_environment.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QThreadPool>

int main(int argc, char *argv[])
{
    keepPlayerOffProxies();
    // QApplication rather than QGuiApplication: the save dialog is a Qt Widgets dialog.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvik Files"));
    QApplication::setOrganizationName(QStringLiteral("Orvik"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Downloads of a run that crashed would wait in the temporary folder for good. Removing them (up to 200 MiB
    // each) is disk work that the window's start need not wait for.
    QThreadPool::globalInstance()->start(&DownloadFolder::removeLeftovers);

    int exitCode = EXIT_SUCCESS;
    {
        RootState root;
        QQmlApplicationEngine engine;
        QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                         [] { QCoreApplication::exit(EXIT_FAILURE); }, Qt::QueuedConnection);
        loadAppWindow(engine, &root);
        exitCode = app.exec();
    }
    // The window has gone; a player still letting go of its stream gets a moment, so that it does not meet the
    // end of the app's own objects.
    AudioPlayback::waitForClosedPlayers(std::chrono::seconds(2));
    return exitCode;
}
