#include "app_harness.h"
#include "await_task.h"
#include "app/browser/browser_screen.h"
#include "app/config/config_screen.h"

#include <QApplication>
#include <QtTest>

// Start-up routing and the switches between browser and form, through the real window.
class RootTest : public QObject
{
    Q_OBJECT

private:
    static bool storeShouldBeUnavailable() { return qEnvironmentVariableIsSet("ORVIK_EXPECT_STORE_UNAVAILABLE"); }

    static void store(SecureStore &store, const FilesConfig &config) { testing::await(config.save(store)); }

private slots:
    void init()
    {
        const QByteArray name = QTest::currentTestFunction();
        const bool needsUnavailableStore = name == "unreadableStoreShowsRetry" || name == "failedSaveShowsStoreError";
        if (storeShouldBeUnavailable() != needsUnavailableStore)
            QSKIP("runs only in its own environment");
    }

    void showsProgressWhileLoading()
    {
        KeychainStore &keychain = freshStore();
        AppHarness app(keychain);
        QCOMPARE(app.root().route(), RootState::Route::Loading);
        QVERIFY(app.item(u"loadingIndicator"_qs));
        QVERIFY(app.waitForRoute(RootState::Route::Editing));
        QVERIFY(app.root().cache());
    }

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
        } else {
            QCOMPARE(app.text(u"hostField"_qs), stored.host());
            QCOMPARE(app.text(u"userField"_qs), stored.username());
        }
    }

    void settingsButtonOpensTheFilledFormAndSavingReturns()
    {
        KeychainStore &keychain = freshStore();
        const FilesConfig config(u"vps"_qs, 2222, u"ana"_qs, u" pw "_qs, u"/srv"_qs);
        store(keychain, config);
        AppHarness app(keychain);
        QVERIFY(app.waitForRoute(RootState::Route::Browsing));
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
        QSignalSpy savingChanged(&form, &ConfigScreen::savingChanged);
        form.save();
        QVERIFY(form.saving());
        while (form.saving())
            QVERIFY(savingChanged.wait(10000));
        QVERIFY(!saved);
        QVERIFY(form.saveError().startsWith(u"No se pudieron guardar los datos: "_qs));
        QVERIFY(form.saveError().size() > QStringLiteral("No se pudieron guardar los datos: ").size());
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    RootTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "root_test.moc"
