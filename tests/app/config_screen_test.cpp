#include "app_harness.h"
#include "await_task.h"
#include "app/config/config_screen.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

// The settings form through its real QML screen, typed into and pressed like a user would.
class ConfigScreenTest : public QObject
{
    Q_OBJECT

private:
    struct Form {
        KeychainStore &store = freshStore();
        std::unique_ptr<AppHarness> app;
    };

    // A first run: nothing stored, so the root shows the empty form.
    static std::unique_ptr<Form> openForm()
    {
        auto form = std::make_unique<Form>();
        form->app = std::make_unique<AppHarness>(form->store);
        form->app->waitForRoute(RootState::Route::Editing);
        return form;
    }

    static void fill(AppHarness &app, const QString &host, const QString &port, const QString &user,
                     const QString &password, const QString &startDir = QString())
    {
        app.typeInto(u"hostField"_qs, host);
        app.typeInto(u"portField"_qs, port);
        app.typeInto(u"userField"_qs, user);
        app.typeInto(u"passwordField"_qs, password);
        app.typeInto(u"startDirField"_qs, startDir);
    }

    static QString errorUnder(AppHarness &app, const QString &fieldName)
    {
        return app.item(fieldName)->property("error").toString();
    }

private slots:
    void firstRunShowsEmptyFormWithDefaultPort()
    {
        const auto form = openForm();
        ConfigScreen *screen = form->app->root().configScreen();
        QVERIFY(screen);
        QCOMPARE(form->app->text(u"hostField"_qs), QString());
        QCOMPARE(form->app->text(u"portField"_qs), u"22"_qs);
        QCOMPARE(form->app->text(u"saveButton"_qs), u"GUARDAR Y CONECTAR"_qs);
    }

    void portRule_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Puerto inválido");
        QTest::newRow("0") << "0" << invalid;
        QTest::newRow("-1") << "-1" << invalid;
        QTest::newRow("65536") << "65536" << invalid;
        QTest::newRow("22abc") << "22abc" << invalid;
        QTest::newRow("empty") << "" << invalid;
        QTest::newRow(" 22 ") << " 22 " << QString();
        QTest::newRow("0x16") << "0x16" << QString();
        QTest::newRow("1") << "1" << QString();
        QTest::newRow("65535") << "65535" << QString();
    }
    void portRule()
    {
        QFETCH(QString, port);
        QFETCH(QString, message);
        const auto form = openForm();
        // The other fields are left empty so that nothing is saved whatever the port.
        form->app->typeInto(u"portField"_qs, port);
        QCOMPARE(errorUnder(*form->app, u"portField"_qs), QString()); // no message while typing
        form->app->click(u"saveButton"_qs);
        QCOMPARE(errorUnder(*form->app, u"portField"_qs), message);
    }

    void everyFailingFieldShowsItsMessageAfterOnePress()
    {
        const auto form = openForm();
        fill(*form->app, u"   "_qs, u"0"_qs, u"  "_qs, QString());
        form->app->click(u"saveButton"_qs);
        QCOMPARE(errorUnder(*form->app, u"hostField"_qs), u"Requerido"_qs);
        QCOMPARE(errorUnder(*form->app, u"portField"_qs), u"Puerto inválido"_qs);
        QCOMPARE(errorUnder(*form->app, u"userField"_qs), u"Requerido"_qs);
        QCOMPARE(errorUnder(*form->app, u"passwordField"_qs), u"Requerido"_qs);
        QCOMPARE(form->app->root().route(), RootState::Route::Editing);
        QCOMPARE(testing::await(form->store.read(u"vps_host"_qs)), std::nullopt);
    }

    void messagesStayUntilTheNextPress()
    {
        const auto form = openForm();
        form->app->click(u"saveButton"_qs);
        QCOMPARE(errorUnder(*form->app, u"hostField"_qs), u"Requerido"_qs);
        form->app->typeInto(u"hostField"_qs, u"vps"_qs);
        QCOMPARE(errorUnder(*form->app, u"hostField"_qs), u"Requerido"_qs);
        form->app->click(u"saveButton"_qs);
        QCOMPARE(errorUnder(*form->app, u"hostField"_qs), QString());
    }

    void savesTrimmedValuesAndOpensTheBrowser()
    {
        const auto form = openForm();
        fill(*form->app, u"  vps.example.org "_qs, u" 0x16 "_qs, u" ana "_qs, u"   "_qs, u"  /srv  "_qs);
        QSignalSpy saving(form->app->root().configScreen(), &ConfigScreen::savingChanged);
        form->app->click(u"saveButton"_qs);
        QVERIFY(!saving.isEmpty());
        QCOMPARE(form->app->text(u"saveButton"_qs), u"Guardando…"_qs);
        QVERIFY(!form->app->item(u"saveButton"_qs)->isEnabled());
        QVERIFY(form->app->waitForRoute(RootState::Route::Browsing));

        const FilesConfig stored = testing::await(FilesConfig::load(form->store));
        QCOMPARE(stored, FilesConfig(u"vps.example.org"_qs, 22, u"ana"_qs, u"   "_qs, u"/srv"_qs));
        QCOMPARE(form->app->text(u"browserTitle"_qs), u"ana@vps.example.org"_qs);
    }

    void enterInAFieldSubmits()
    {
        const auto form = openForm();
        fill(*form->app, u"h"_qs, u"22"_qs, u"u"_qs, u"p"_qs);
        form->app->pressEnterIn(u"passwordField"_qs);
        QVERIFY(form->app->waitForRoute(RootState::Route::Browsing));
    }

    void eyeButtonShowsAndHidesThePassword()
    {
        const auto form = openForm();
        constexpr int shown = 0;  // TextInput.Normal
        constexpr int hidden = 2; // TextInput.Password
        QQuickItem *input = form->app->item(u"passwordField"_qs)->property("input").value<QQuickItem *>();
        QCOMPARE(input->property("echoMode").toInt(), hidden);
        form->app->click(u"eyeButton"_qs);
        QCOMPARE(input->property("echoMode").toInt(), shown);
        form->app->click(u"eyeButton"_qs);
        QCOMPARE(input->property("echoMode").toInt(), hidden);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    ConfigScreenTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "config_screen_test.moc"
