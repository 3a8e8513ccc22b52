/*
 * Fills a keychain store, starts the app on it through AppHarness, and checks which route the root
 * settles on and what the window's items then show. Settings go into the store before the harness
 * is built, so that the load at start-up finds them. One environment variable splits the tests
 * into two sets, so running them all takes two runs, one with it set and one without. The failed
 * save is tested on a ConfigScreen alone, with no root or window around it.
 */
#include "app_harness.h"
#include "await_task.h"
#include "app/browser/browser_screen.h"
#include "app/config/config_screen.h"

#include "app/remote/sftp_browser_service.h"

#include <QApplication>
#include <QDir>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUuid>
#include <QtTest>

namespace {

// A cache file of one folder with that many rows.
bool writeLargeCache(const QString &path, int rows)
{
    // Two rows give
    // {"listings":{"h:/grande":[{"n":"archivo0","d":false,"s":0},{"n":"archivo1","d":false,"s":1}]},"folderSizes":{}}.
    QByteArray text = R"({"listings":{"h:/grande":[)";
    // An estimate, not a bound: row 299999 takes 43 bytes with its comma, and the array grows by
    // itself past the reserve.
    text.reserve(qsizetype(rows) * 40 + 64);
    for (int row = 0; row < rows; ++row) {
        if (row > 0)
            text += ',';
        text += R"({"n":"archivo)" + QByteArray::number(row) + R"(","d":false,"s":)" + QByteArray::number(row) + '}';
    }
    text += R"(]},"folderSizes":{}})";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Rows enough for the loads to outlast the spinner's 400 ms delay: an optimised build reads 300,000 in less.
#ifdef __OPTIMIZE__
constexpr int rowsOutlastingTheSpinnerDelay = 3000000;
#else
constexpr int rowsOutlastingTheSpinnerDelay = 300000;
#endif

} // namespace

// Start-up routing and the switches between browser and form, through the real window.
class RootTest : public QObject
{
    Q_OBJECT

private:
    // Only the variable's presence counts: set to nothing or to 0, it still selects the
    // unavailable-store tests.
    static bool storeShouldBeUnavailable() { return qEnvironmentVariableIsSet("ORVIK_EXPECT_STORE_UNAVAILABLE"); }

    // Waits for the save to end, so a harness built afterwards starts with the settings in place.
    static void store(SecureStore &store, const FilesConfig &config) { testing::await(config.save(store)); }

private slots:
    // QtTest calls this before each test function, and a skip here keeps its body from running.
    // The two names below must match their slots exactly, and a new test that needs an unavailable
    // store has to join them.
    void init()
    {
        const QByteArray name = QTest::currentTestFunction();
        const bool needsUnavailableStore = name == "unreadableStoreShowsRetry" || name == "failedSaveShowsStoreError";
        if (storeShouldBeUnavailable() != needsUnavailableStore)
            QSKIP("runs only in its own environment");
    }

    // While the loads run the window shows a spinner that turns: a cache file of 300,000 rows keeps the
    // loading going long enough for it to start, and a turning spinner has the window redrawn frame after frame.
    void showsProgressWhileLoading()
    {
        const QString appName = QCoreApplication::applicationName();
        // AppLocalDataLocation is derived from the application name, so a unique name gives this
        // test a folder of its own. It has to be set before the path is asked for and stay set
        // while the harness is built.
        QCoreApplication::setApplicationName(u"orvik-root-test-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeLargeCache(folder + u"/browse_cache.json"_qs, rowsOutlastingTheSpinnerDelay));
        KeychainStore &keychain = freshStore();
        AppHarness app(keychain);
        QCoreApplication::setApplicationName(appName);

        QCOMPARE(app.root().route(), RootState::Route::Loading);
        QQuickItem *indicator = app.item(u"loadingIndicator"_qs);
        QVERIFY(indicator && indicator->isVisible());
        const auto loading = [&app] { return app.root().route() == RootState::Route::Loading; };
        // Stops waiting as soon as loading ends too, so that a load that was too quick fails at
        // the next check instead of after the full minute.
        QTRY_VERIFY_WITH_TIMEOUT(!loading() || indicator->property("running").toBool(), 60000);
        QVERIFY2(loading(), "the spinner never started while the loads ran (or they ended before it was due)");
        QVERIFY(indicator->isVisible());
        // Created once the spinner runs, so frames drawn before that do not count towards the
        // three.
        QSignalSpy frames(app.window(), &QQuickWindow::frameSwapped);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3 || !loading(), 60000);
        QVERIFY2(frames.size() >= 3, "the window was not redrawn while the spinner was due to turn");

        // Nothing was saved in this store, so loading ends at the form and not at the browser.
        QTRY_VERIFY_WITH_TIMEOUT(app.root().route() == RootState::Route::Editing, 120000);
        QVERIFY(app.root().cache());
        QVERIFY(!app.item(u"loadingIndicator"_qs) || !app.item(u"loadingIndicator"_qs)->isVisible());
        QVERIFY(QDir(folder).removeRecursively());
    }

    // The first row shows that an empty start folder still counts as complete settings; each of
    // the others lacks just one required field.
    void routesBySettings_data()
    {
        QTest::addColumn<FilesConfig>("stored");
        QTest::addColumn<bool>("browsing");
        QTest::newRow("complete, no start folder")
            << FilesConfig(u"vps"_qs, 2222, u"ana"_qs, u"pw"_qs, QString()) << true;
        QTest::newRow("no host") << FilesConfig(QString(), 22, u"ana"_qs, u"pw"_qs, u"/srv"_qs) << false;
        QTest::newRow("no user") << FilesConfig(u"vps"_qs, 22, QString(), u"pw"_qs, u"/srv"_qs) << false;
        QTest::newRow("no password") << FilesConfig(u"vps"_qs, 22, u"ana"_qs, QString(), u"/srv"_qs) << false;
    }
    void routesBySettings()
    {
        QFETCH(FilesConfig, stored);
        QFETCH(bool, browsing);
        KeychainStore &keychain = freshStore();
        store(keychain, stored);
        AppHarness app(keychain);
        QVERIFY(app.waitForRoute(browsing ? RootState::Route::Browsing : RootState::Route::Editing));
        QCOMPARE(app.root().service() != nullptr, browsing);
        if (browsing) {
            // Neither the port nor the start folder is part of the title.
            QCOMPARE(app.text(u"browserTitle"_qs), u"ana@vps"_qs);
            QVERIFY(app.item(u"settingsButton"_qs)->isVisible());
            // The app's own limit per attempt: tests of slow servers shorten it, the app never does.
            QCOMPARE(app.root().service()->attemptTimeLimit(), std::chrono::milliseconds(10000));
        } else {
            // Incomplete settings still fill the form: for "no host" the host field is empty and
            // the user field reads "ana".
            QCOMPARE(app.text(u"hostField"_qs), stored.host());
            QCOMPARE(app.text(u"userField"_qs), stored.username());
        }
    }

    void settingsButtonOpensTheFilledFormAndSavingReturns()
    {
        KeychainStore &keychain = freshStore();
        // The spaces around the password must survive both saving and loading; the form is checked
        // for them below.
        const FilesConfig config(u"vps"_qs, 2222, u"ana"_qs, u" pw "_qs, u"/srv"_qs);
        store(keychain, config);
        AppHarness app(keychain);
        QVERIFY(app.waitForRoute(RootState::Route::Browsing));
        // Kept to compare after saving: the root drops its service while the form is open, but
        // must hold on to this same cache object.
        LocalCache *cache = app.root().cache();

        app.click(u"settingsButton"_qs);
        QVERIFY(app.waitForRoute(RootState::Route::Editing));
        QCOMPARE(app.root().service(), nullptr);
        QCOMPARE(app.text(u"hostField"_qs), u"vps"_qs);
        QCOMPARE(app.text(u"portField"_qs), u"2222"_qs);
        QCOMPARE(app.text(u"passwordField"_qs), u" pw "_qs);
        QCOMPARE(app.text(u"startDirField"_qs), u"/srv"_qs);
        QVERIFY(app.root().configScreen()->obscure());

        app.click(u"saveButton"_qs);
        QVERIFY(app.waitForRoute(RootState::Route::Browsing));
        QVERIFY(app.root().service());
        QCOMPARE(app.root().service()->attemptTimeLimit(), std::chrono::milliseconds(10000));
        QCOMPARE(app.root().cache(), cache);
        QCOMPARE(app.text(u"browserTitle"_qs), u"ana@vps"_qs);
    }

    void unreadableStoreShowsRetry()
    {
        KeychainStore &keychain = freshStore();
        AppHarness app(keychain);
        QVERIFY(app.waitForRoute(RootState::Route::LoadFailed));
        QVERIFY(app.text(u"loadErrorText"_qs).startsWith(u"No se pudo leer la configuración guardada"_qs));
        app.click(u"retryButton"_qs);
        // Checked with no wait in between: were the route still LoadFailed after the click, the
        // next wait would be met by the old failure and prove no second attempt.
        QCOMPARE(app.root().route(), RootState::Route::Loading);
        QVERIFY(app.waitForRoute(RootState::Route::LoadFailed));
    }

    // The form on its own, since the root cannot get past loading here: the write fails, the store's
    // error shows under the button, and the button can be pressed again.
    void failedSaveShowsStoreError()
    {
        bool saved = false;
        ConfigScreen form(std::nullopt, [&saved](const FilesConfig &) { saved = true; }, freshStore());
        form.setHost(u"vps"_qs);
        form.setUsername(u"ana"_qs);
        form.setPassword(u"pw"_qs);
        // Set up before save(), so that no change of the saving state goes unseen.
        QSignalSpy savingChanged(&form, &ConfigScreen::savingChanged);
        form.save();
        QVERIFY(form.saving());
        // Each signal only wakes the loop, which then looks at the state again; ten seconds
        // without a signal fail the test.
        while (form.saving())
            QVERIFY(savingChanged.wait(10000));
        QVERIFY(!saved);
        QVERIFY(form.saveError().startsWith(u"No se pudieron guardar los datos: "_qs));
        // Something must follow the fixed prefix, namely the reason for the failure.
        QVERIFY(form.saveError().size() > QStringLiteral("No se pudieron guardar los datos: ").size());
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    RootTest test;
    // Passing the arguments on lets a single test be chosen by name, and the result becomes the
    // exit code, zero when nothing failed.
    return QTest::qExec(&test, argc, argv);
}
#include "root_test.moc"
