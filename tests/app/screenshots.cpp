// Renders each screen of the app into a PNG file, for looking at them. Run it under a real X server
// (scripts/screenshots.sh): with the offscreen platform Material toolbars come out transparent.
#include "app_harness.h"
#include "await_task.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace {

bool save(AppHarness &app, const QDir &folder, const QString &name)
{
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    const bool saved = app.window()->grabWindow().save(path);
    qInfo("%s %s", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

bool firstRunForm(const QDir &folder)
{
    AppHarness app(freshStore());
    return app.waitForRoute(RootState::Route::Editing) && save(app, folder, u"settings-first-run"_qs);
}

bool formWithMessages(const QDir &folder)
{
    AppHarness app(freshStore());
    if (!app.waitForRoute(RootState::Route::Editing))
        return false;
    app.typeInto(u"portField"_qs, u"70000"_qs);
    app.typeInto(u"passwordField"_qs, u"secreto"_qs);
    app.click(u"eyeButton"_qs);
    app.click(u"saveButton"_qs);
    return save(app, folder, u"settings-messages"_qs);
}

bool browser(const QDir &folder)
{
    KeychainStore &store = freshStore();
    testing::await(FilesConfig(u"203.0.113.10"_qs, 22, u"ana"_qs, u"pw"_qs, QString()).save(store));
    AppHarness app(store);
    return app.waitForRoute(RootState::Route::Browsing) && save(app, folder, u"browser"_qs);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    setUpAppStyle();
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"screenshots"_qs);
    if (!QDir().mkpath(folder.path()))
        return EXIT_FAILURE;
    const bool ok = firstRunForm(folder) && formWithMessages(folder) && browser(folder);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
