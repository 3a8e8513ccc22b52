/*
 * Drives the settings form through its QML items and checks the messages, stored settings, focus,
 * accessibility and geometry that result. A test starts from openForm or reopenForm, which build a
 * key store and a running app on top of it. It then types or clicks through AppHarness and reads
 * back item properties, the ConfigScreen object or the store. Qt Test runs a slot once per row of
 * the slot with the same name plus _data, and each run opens its own form, so rows do not depend
 * on one another. Saving and route changes are asynchronous, so tests wait for the route before
 * they read what was stored.
 */
#include "app_harness.h"
#include "await_task.h"
#include "app/config/config_screen.h"
#include "app/config/form_field_accessible.h"
#include "save_dialog_user.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

// The settings form through its real QML screen, typed into and pressed like a user would.
class ConfigScreenTest : public QObject
{
    Q_OBJECT

private:
    // Members are initialised in declaration order: the store must come first, because app is
    // built over it by the openers below. A default-made Form already has its store but no app
    // yet.
    struct Form {
        KeychainStore &store = freshStore();
        std::unique_ptr<AppHarness> app;
    };

    // A first run: nothing stored, so the root shows the empty form.
    static std::unique_ptr<Form> openForm()
    {
        // Making the Form runs the store's default initialiser, so the harness on the next line
        // gets the store from freshStore().
        auto form = std::make_unique<Form>();
        form->app = std::make_unique<AppHarness>(form->store);
        form->app->waitForRoute(RootState::Route::Editing);
        return form;
    }

    // The form as the browser's settings button opens it, over complete stored settings.
    static std::unique_ptr<Form> reopenForm(const FilesConfig &stored)
    {
        auto form = std::make_unique<Form>();
        // The save has to finish before the harness is built: the app is expected to start in the
        // browser, which is the route awaited below, and it does that only with settings already
        // in the store.
        testing::await(stored.save(form->store));
        form->app = std::make_unique<AppHarness>(form->store);
        form->app->waitForRoute(RootState::Route::Browsing);
        form->app->click(u"settingsButton"_qs);
        form->app->waitForRoute(RootState::Route::Editing);
        return form;
    }

    // What takes the keyboard focus: a field's text input, or the item itself (the eye, the save button).
    static QQuickItem *focusTarget(AppHarness &app, const QString &name)
    {
        // A composite field exposes its inner text item through an "input" property. An item
        // without that property gives an invalid QVariant, which converts to a null pointer, so
        // the item itself is returned. An unknown name gives null.
        QQuickItem *found = app.item(name);
        QQuickItem *input = found ? found->property("input").value<QQuickItem *>() : nullptr;
        return input ? input : found;
    }

    // Qt Quick fills in its items' accessible properties once accessibility is switched on, as a screen
    // reader does; offscreen nothing else switches it on.
    static QAccessibleInterface *accessibleOf(QQuickItem *item)
    {
        // Must come before the query below, so that the interface is asked for with accessibility
        // already on.
        QAccessible::setActive(true);
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }

    // Brings the layout up to date before a test measures it. Processing events delivers the
    // resize, and ensurePolished runs the column's pending positioning, which would otherwise wait
    // for the next frame and leave old geometry to be read.
    static void resizeWindow(AppHarness &app, QSize size)
    {
        app.window()->resize(size);
        QCoreApplication::processEvents();
        app.item(u"formColumn"_qs)->ensurePolished();
    }

    // Builds a change event by hand, as if the text had been edited at position 0. The default
    // branch serves TextUpdated and gives the same text as both old and new, so a leak on either
    // side can be seen. The caller owns the event.
    static std::unique_ptr<QAccessibleEvent> textChange(QAccessible::Event kind, QObject *field, const QString &text)
    {
        switch (kind) {
        case QAccessible::TextInserted:
            return std::make_unique<QAccessibleTextInsertEvent>(field, 0, text);
        case QAccessible::TextRemoved:
            return std::make_unique<QAccessibleTextRemoveEvent>(field, 0, text);
        default:
            return std::make_unique<QAccessibleTextUpdateEvent>(field, 0, text, text);
        }
    }

    // The event's type decides which subclass it is cast to, so type and class must agree, as they
    // do in textChange. An update joins both of its texts: for a secret of 6 characters the result
    // has 12. Other kinds give an empty string.
    static QString textCarriedBy(const QAccessibleEvent &event)
    {
        switch (event.type()) {
        case QAccessible::TextInserted:
            return static_cast<const QAccessibleTextInsertEvent &>(event).textInserted();
        case QAccessible::TextRemoved:
            return static_cast<const QAccessibleTextRemoveEvent &>(event).textRemoved();
        case QAccessible::TextUpdated: {
            const auto &update = static_cast<const QAccessibleTextUpdateEvent &>(event);
            return update.textRemoved() + update.textInserted();
        }
        default:
            return {};
        }
    }

    // Types into the five text fields from top to bottom without submitting. Key file, passphrase
    // and agent are left as they are, so tests that need them set them separately.
    static void fill(AppHarness &app, const QString &host, const QString &port, const QString &user,
                     const QString &password, const QString &startDir = QString())
    {
        app.typeInto(u"hostField"_qs, host);
        app.typeInto(u"portField"_qs, port);
        app.typeInto(u"userField"_qs, user);
        app.typeInto(u"passwordField"_qs, password);
        app.typeInto(u"startDirField"_qs, startDir);
    }

    // Gives the message held by the field item itself, not by its inner input. An empty string
    // means that the field has no complaint. The named item must exist, since the pointer is used
    // directly.
    static QString errorUnder(AppHarness &app, const QString &fieldName)
    {
        return app.item(fieldName)->property("error").toString();
    }

private slots:
    // The harness is already on the Editing route here, so the screen object must exist. The port
    // is the one text field checked to start with a value, and the button shows its idle caption.
    void firstRunShowsEmptyFormWithDefaultPort()
    {
        const auto form = openForm();
        ConfigScreen *screen = form->app->root().configScreen();
        QVERIFY(screen);
        QCOMPARE(form->app->text(u"hostField"_qs), QString());
        QCOMPARE(form->app->text(u"portField"_qs), u"22"_qs);
        QCOMPARE(form->app->text(u"saveButton"_qs), u"GUARDAR Y CONECTAR"_qs);
    }

    // An empty message means the port is accepted. The rows sit on both sides of the limits: 0 and
    // 65536 fail, 1 and 65535 pass. Surrounding spaces are ignored, trailing letters are not, and
    // a 0x prefix is read as hexadecimal, so 0x16 is 1 * 16 + 6 = 22.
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

    // Validation must not stop at the first bad field: one press has to mark all four. Host and
    // user hold only spaces, which count as empty for them, while the password is really empty.
    void everyFailingFieldShowsItsMessageAfterOnePress()
    {
        const auto form = openForm();
        fill(*form->app, u"   "_qs, u"0"_qs, u"  "_qs, QString());
        form->app->click(u"saveButton"_qs);
        QCOMPARE(errorUnder(*form->app, u"hostField"_qs), u"Requerido"_qs);
        QCOMPARE(errorUnder(*form->app, u"portField"_qs), u"Puerto inválido"_qs);
        QCOMPARE(errorUnder(*form->app, u"userField"_qs), u"Requerido"_qs);
        QCOMPARE(errorUnder(*form->app, u"passwordField"_qs), u"Requerido"_qs);
        // A refused form neither leaves the screen nor writes: the host key still reads as
        // nullopt, which means absent rather than stored as empty.
        QCOMPARE(form->app->root().route(), RootState::Route::Editing);
        QCOMPARE(testing::await(form->store.read(u"vps_host"_qs)), std::nullopt);
    }

    // Messages are worked out on a press, not on edits. Typing a valid host leaves the old
    // "Requerido" in place, and the second press clears it. That press still saves nothing, since
    // user and password are empty.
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
        // Every value but the password is padded to show the trimming, and the port is hexadecimal
        // as well. The password is three spaces: it counts as filled in and must be stored
        // untouched, unlike a host or user of spaces.
        fill(*form->app, u"  vps.example.org "_qs, u" 0x16 "_qs, u" ana "_qs, u"   "_qs, u"  /srv  "_qs);
        // The spy has to be connected before the press, because the signal it must catch is
        // emitted while the click is handled.
        QSignalSpy saving(form->app->root().configScreen(), &ConfigScreen::savingChanged);
        form->app->click(u"saveButton"_qs);
        QVERIFY(!saving.isEmpty());
        // The busy caption and the disabled button last only while the save is running, so they
        // are checked before waiting for the browser route.
        QCOMPARE(form->app->text(u"saveButton"_qs), u"Guardando…"_qs);
        QVERIFY(!form->app->item(u"saveButton"_qs)->isEnabled());
        QVERIFY(form->app->waitForRoute(RootState::Route::Browsing));

        // Loaded afresh from the store, so the comparison covers what was written and not what the
        // screen still holds in memory. The port comes back as the number 22.
        const FilesConfig stored = testing::await(FilesConfig::load(form->store));
        QCOMPARE(stored, FilesConfig(u"vps.example.org"_qs, 22, u"ana"_qs, u"   "_qs, u"/srv"_qs));
        QCOMPARE(form->app->text(u"browserTitle"_qs), u"ana@vps.example.org"_qs);
    }

    // Return is tried from a field in the middle, from the last field and from the button, as each
    // of them has to handle the key for the form to be submitted.
    void enterSubmits_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("password") << "passwordField";
        QTest::newRow("start folder, the last field") << "startDirField";
        QTest::newRow("save button") << "saveButton";
    }
    void enterSubmits()
    {
        QFETCH(QString, where);
        const auto form = openForm();
        // All required fields are valid, so reaching the browser depends only on whether the key
        // press submits the form.
        fill(*form->app, u"h"_qs, u"22"_qs, u"u"_qs, u"p"_qs);
        focusTarget(*form->app, where)->forceActiveFocus();
        QTest::keyClick(form->app->window(), Qt::Key_Return);
        QVERIFY(form->app->waitForRoute(RootState::Route::Browsing));
    }

    // The echo mode is read from the inner text input, as that is the item that draws the
    // characters. The form opens with the password hidden, and two presses bring it back to that
    // state.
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

    // The eye appears in two rows because its name tells what the next press will do, so it
    // changes with the password's visibility.
    void fieldsAndEyeAreNamedForScreenReaders_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("passwordShown");
        QTest::addColumn<QString>("name");
        QTest::newRow("host") << "hostField" << false << "IP o host del VPS";
        QTest::newRow("port") << "portField" << false << "Puerto SSH";
        QTest::newRow("user") << "userField" << false << "Usuario";
        QTest::newRow("password") << "passwordField" << false << "Contraseña";
        QTest::newRow("start folder") << "startDirField" << false << "Carpeta inicial (opcional)";
        QTest::newRow("eye, password hidden") << "eyeButton" << false << "Mostrar contraseña";
        QTest::newRow("eye, password shown") << "eyeButton" << true << "Ocultar contraseña";
    }
    void fieldsAndEyeAreNamedForScreenReaders()
    {
        QFETCH(QString, item);
        QFETCH(bool, passwordShown);
        QFETCH(QString, name);
        const auto form = openForm();
        if (passwordShown)
            form->app->click(u"eyeButton"_qs);
        // Asks the item that takes the focus, since that is what a screen reader announces. For
        // the fields this is the inner input, not the item around it.
        QAccessibleInterface *accessible = accessibleOf(focusTarget(*form->app, item));
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        if (item == u"eyeButton"_qs) { // a screen reader finds it within the password field
            QAccessibleInterface *password = accessible->parent();
            // Checks the tree in both directions: the eye names the password input as its parent,
            // and that parent lists the eye among its children. A reader walking down from the
            // field needs the second link as much as the first.
            QCOMPARE(password->object(), focusTarget(*form->app, u"passwordField"_qs));
            QCOMPARE(password->child(password->indexOfChild(accessible)), accessible);
        }
    }

    // Hidden on screen, the password is in nothing a screen reader, or any program on the session's
    // accessibility bus, can read. Shown on screen by the user's choice, it may be read out.
    void passwordReachesAssistiveTechnologyOnlyWhenShown_data()
    {
        // The stored column says whether the secret is loaded from saved settings or typed in by
        // the test, and shown whether the eye is pressed before reading. Both ways of filling the
        // field have to be masked.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("eye");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("shown");
        const QString password = u"passwordField"_qs;
        const QString passphrase = u"passphraseField"_qs;
        const QString passwordEye = u"eyeButton"_qs;
        const QString passphraseEye = u"passphraseEyeButton"_qs;
        QTest::newRow("typed") << password << passwordEye << u"Contraseña"_qs << false << false;
        QTest::newRow("stored, form reopened") << password << passwordEye << u"Contraseña"_qs << true << false;
        QTest::newRow("typed, then shown with the eye") << password << passwordEye << u"Contraseña"_qs << false << true;
        const QString passphraseName = u"Frase de paso de la clave"_qs;
        QTest::newRow("passphrase typed") << passphrase << passphraseEye << passphraseName << false << false;
        QTest::newRow("passphrase stored, form reopened") << passphrase << passphraseEye << passphraseName << true << false;
        QTest::newRow("passphrase typed, then shown with its eye")
            << passphrase << passphraseEye << passphraseName << false << true;
    }
    // Hidden on screen, the password (or the key's passphrase) is in nothing a screen reader, or any program on
    // the session's accessibility bus, can read. Shown on screen by the user's choice, it may be read out.
    void passwordReachesAssistiveTechnologyOnlyWhenShown()
    {
        QFETCH(QString, field);
        QFETCH(QString, eye);
        QFETCH(QString, name);
        QFETCH(bool, stored);
        QFETCH(bool, shown);
        const QString secret = u"9Xq!7#"_qs; // none of its characters is in the caption or the hint
        const bool isPassphrase = field == u"passphraseField"_qs;
        // The passphrase field shows once a key is chosen: the form is opened over a stored key.
        const QString storedPassphrase = isPassphrase && stored ? secret : QString();
        // Saved settings need a password even when the passphrase is being tested, so "pw" fills
        // in there. The secret goes into just one of the two fields. In the row "typed" this value
        // goes unused, as that form opens empty.
        const QString storedPassword = isPassphrase || !stored ? u"pw"_qs : secret;
        const auto form = stored || isPassphrase
            ? reopenForm(FilesConfig(u"vps"_qs, 22, u"ana"_qs, storedPassword, QString(),
                                     isPassphrase ? u"/nada/id_ed25519"_qs : QString(), storedPassphrase, false))
            : openForm();
        if (!stored)
            form->app->typeInto(field, secret);
        if (shown)
            form->app->click(eye);

        QAccessibleInterface *accessible = accessibleOf(focusTarget(*form->app, field));
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        // The flag follows what is on screen: it is set while the text is masked and drops once
        // the eye reveals it.
        QCOMPARE(accessible->state().passwordEdit, !shown);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), secret.size()); // one mask character for each
        const QString wholeText = text->text(0, text->characterCount());
        if (shown) {
            QCOMPARE(accessible->text(QAccessible::Value), secret);
            QCOMPARE(wholeText, secret);
            // A screen reader selects through the same interface, and the field shows it.
            text->setSelection(0, 1, 4);
            QCOMPARE(text->selectionCount(), 1);
            int start = -1, end = -1;
            text->selection(0, &start, &end);
            QCOMPARE(std::pair(start, end), std::pair(1, 4));
            // The selection's end is exclusive: 1 to 4 covers positions 1, 2 and 3, which is
            // mid(1, 3), or "Xq!" in this secret.
            QCOMPARE(focusTarget(*form->app, field)->property("selectedText").toString(), secret.mid(1, 3));
            text->removeSelection(0);
            QCOMPARE(text->selectionCount(), 0);
            return;
        }
        // Gathers name, description, value and text in one string and then looks for each
        // character of the secret separately. A partly masked password would therefore fail too,
        // which a search for the whole secret would miss.
        const QString told = accessible->text(QAccessible::Name) + accessible->text(QAccessible::Description)
            + accessible->text(QAccessible::Value) + wholeText;
        for (const QChar c : secret)
            QVERIFY2(!told.contains(c), qPrintable(told));
    }

    // The masked column tells whether a replacement event is expected. The three kinds of change
    // are tried on the hidden password, and then the cases that need no masking: the password when
    // shown, and a field that is not secret.
    void textChangeNotificationsOfAHiddenPasswordAreMasked_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QAccessible::Event>("kind");
        QTest::addColumn<bool>("masked");
        QTest::newRow("password set") << "passwordField" << false << QAccessible::TextUpdated << true;
        QTest::newRow("password inserted") << "passwordField" << false << QAccessible::TextInserted << true;
        QTest::newRow("password removed") << "passwordField" << false << QAccessible::TextRemoved << true;
        QTest::newRow("password set while shown") << "passwordField" << true << QAccessible::TextUpdated << false;
        QTest::newRow("host set") << "hostField" << false << QAccessible::TextUpdated << false;
        QTest::newRow("passphrase set") << "passphraseField" << false << QAccessible::TextUpdated << true;
    }
    void textChangeNotificationsOfAHiddenPasswordAreMasked()
    {
        QFETCH(QString, field);
        QFETCH(bool, shown);
        QFETCH(QAccessible::Event, kind);
        QFETCH(bool, masked);
        // The passphrase field can be found in an empty form too, although it is not visible until
        // a key is chosen, so no stored settings are needed here.
        const auto form = openForm();
        if (shown)
            form->app->click(u"eyeButton"_qs);
        const QString secret = u"9Xq!7#"_qs;
        QQuickItem *input = focusTarget(*form->app, field);
        // The event is handed straight to maskedNotification and never sent, so the result does
        // not depend on what the field really holds.
        const std::unique_ptr<QAccessibleEvent> change = textChange(kind, input, secret);

        const std::unique_ptr<QAccessibleEvent> passedOn = formfield::maskedNotification(change.get());
        QCOMPARE(passedOn != nullptr, masked); // none: the change passes on as it is
        if (!masked)
            return;
        // A replacement has to stand in for the original: same kind, same object and same length
        // of text, with only the characters changed. An insertion of the secret carries 6
        // characters and an update 12, before and after.
        QCOMPARE(passedOn->type(), kind);
        QCOMPARE(passedOn->object(), input);
        const QString carried = textCarriedBy(*passedOn);
        QCOMPARE(carried.size(), textCarriedBy(*change).size());
        for (const QChar c : secret)
            QVERIFY2(!carried.contains(c), qPrintable(carried));
    }

    // The form is reached in two ways, as the first screen and over the browser, and both must
    // place the focus without a click.
    void firstFieldTakesTheKeyboardWhenTheFormOpens_data()
    {
        QTest::addColumn<bool>("fromBrowser");
        QTest::newRow("first run") << false;
        QTest::newRow("browser's settings button") << true;
    }
    void firstFieldTakesTheKeyboardWhenTheFormOpens()
    {
        QFETCH(bool, fromBrowser);
        const auto form = fromBrowser ? reopenForm(FilesConfig(u"vps"_qs, 22, u"ana"_qs, u"pw"_qs, QString())) : openForm();
        QCOMPARE(form->app->window()->activeFocusItem(), focusTarget(*form->app, u"hostField"_qs));
        QTest::keyClick(form->app->window(), Qt::Key_Z);
        // Checks that the key really arrives in the host and not only that the focus is there.
        // Comparing the end suits both rows, as the reopened form already holds "vps".
        QVERIFY(form->app->root().configScreen()->host().endsWith(u'z'));
    }

    void tabGoesThroughTheFormInOrderKeepingTheFocusInView()
    {
        const auto form = openForm();
        AppHarness &app = *form->app;
        // At the minimum size the fields do not all fit, so the form has to scroll by itself as
        // the focus moves on.
        resizeWindow(app, app.window()->minimumSize()); // shorter than the form
        const QQuickItem *view = app.item(u"formScroll"_qs);
        // This is the order with no key chosen, so the passphrase field and its eye are not among
        // the stops.
        const QStringList order = {u"hostField"_qs,       u"portField"_qs,     u"userField"_qs,
                                   u"passwordField"_qs,   u"eyeButton"_qs,     u"keyChooseButton"_qs,
                                   u"agentCheckBox"_qs,   u"startDirField"_qs, u"saveButton"_qs};
        for (qsizetype step = 0; step < order.size(); ++step) {
            // The first step sends no Tab: the host must already have the focus from the form's
            // opening.
            if (step > 0)
                QTest::keyClick(app.window(), Qt::Key_Tab);
            QQuickItem *focused = app.window()->activeFocusItem();
            QVERIFY2(focused == focusTarget(app, order[step]), qPrintable(order[step]));
            // The fields scroll; the save button stays below them, in the window.
            const QQuickItem *frame = order[step] == u"saveButton"_qs ? app.window()->contentItem() : view;
            // Maps the focused item into its frame's coordinates, where 0 is the top edge and the
            // frame's height the bottom one. Only the vertical position is checked.
            const QRectF inView = focused->mapRectToItem(frame, focused->boundingRect());
            QVERIFY2(inView.top() >= 0 && inView.bottom() <= frame->height(), qPrintable(order[step]));
        }
    }

    // Return is the main key and Enter the one on the keypad. Qt reports them as different keys,
    // so each needs its own row.
    void eyeWorksFromTheKeyboard_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("space") << Qt::Key_Space;
        QTest::newRow("return") << Qt::Key_Return;
        QTest::newRow("enter") << Qt::Key_Enter;
    }
    void eyeWorksFromTheKeyboard()
    {
        QFETCH(Qt::Key, key);
        const auto form = openForm();
        AppHarness &app = *form->app;
        focusTarget(app, u"passwordField"_qs)->forceActiveFocus();
        // Gets to the eye with Tab from the password, as a keyboard user would, so the button must
        // also accept focus by tabbing.
        QTest::keyClick(app.window(), Qt::Key_Tab);
        QCOMPARE(app.window()->activeFocusItem(), app.item(u"eyeButton"_qs));
        QTest::keyClick(app.window(), key);
        QVERIFY(!app.root().configScreen()->obscure());
        QTest::keyClick(app.window(), key);
        QVERIFY(app.root().configScreen()->obscure());
        // Host is empty here, so a submitted form would show "Requerido" under it.
        QCOMPARE(errorUnder(app, u"hostField"_qs), QString()); // the key did not submit the form
    }

    void keyFileIsChosenInThePlatformDialog_data()
    {
        QTest::addColumn<bool>("sshFolder");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("home with .ssh") << true << false;
        QTest::newRow("home without .ssh") << false << false;
        QTest::newRow("dialog cancelled") << true << true;
    }
    // The dialog opens in ~/.ssh when there is one; the chosen file's name shows, with its passphrase field and a
    // way to remove it.
    void keyFileIsChosenInThePlatformDialog()
    {
        QFETCH(bool, sshFolder);
        QFETCH(bool, cancel);
#ifdef Q_OS_WIN
        QSKIP("Windows' home folder comes from the user's profile, which a test cannot move elsewhere");
#endif
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Without the .ssh folder the home itself is the expected starting place. It already
        // exists then, and mkpath reports success for an existing folder.
        const QString folder = sshFolder ? home.filePath(u".ssh"_qs) : home.path();
        QVERIFY(QDir().mkpath(folder));
        const QString keyFile = folder + u"/id_ed25519"_qs;
        QFile key(keyFile);
        QVERIFY(key.open(QIODevice::WriteOnly) && key.write("clave") > 0);
        key.close();
        const QByteArray homeBefore = qgetenv("HOME");
        // On Unix Qt takes the home folder from HOME, so it has to point to the temporary folder
        // before the dialog is opened. The old value is kept to be put back.
        qputenv("HOME", QFile::encodeName(home.path()));
        const auto form = openForm();
        ConfigScreen *screen = form->app->root().configScreen();
        QVERIFY(!form->app->item(u"passphraseField"_qs)->isVisible());
        QCOMPARE(form->app->text(u"keyFileName"_qs), u"ninguna"_qs);

        SaveDialogUser user;
        form->app->click(u"keyChooseButton"_qs);
        QFileDialog *dialog = user.dialog();
        // The dialog has chosen its starting folder by now, so the variable is restored before the
        // checks below, which may leave the function early.
        qputenv("HOME", homeBefore);
        QVERIFY(dialog);
        // Both sides are made canonical because a temporary folder may be reached through a
        // symbolic link, and then the same place has two spellings.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
        if (cancel) {
            QVERIFY(user.cancel());
            QTRY_VERIFY(!dialog->isVisible());
            QCOMPARE(screen->keyPath(), QString());
            return;
        }
        QVERIFY(user.choose(keyFile));
        // The chosen path reaches the screen through the event loop, so the comparison is retried
        // until it holds or times out.
        QTRY_COMPARE(screen->keyPath(), keyFile);
        QCOMPARE(form->app->text(u"keyFileName"_qs), u"id_ed25519"_qs);
        QVERIFY(form->app->item(u"passphraseField"_qs)->isVisible());
        form->app->typeInto(u"passphraseField"_qs, u"frase"_qs);
        form->app->click(u"keyRemoveButton"_qs);
        // Removing the key must also drop its passphrase, typed just above, so that a secret
        // without a key is not left behind in a hidden field.
        QCOMPARE(screen->keyPath(), QString());
        QCOMPARE(screen->keyPassphrase(), QString());
        QCOMPARE(form->app->text(u"keyFileName"_qs), u"ninguna"_qs);
        QVERIFY(!form->app->item(u"passphraseField"_qs)->isVisible());
    }

    // Each name would look different if it were read as markup: bold text, two lines, or an image.
    // The picture's slashes are written as character entities, because a real slash would split
    // the path and only its last part would be the file name.
    void keyFileNameShowsAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("bold") << u"<b>negrita"_qs;
        QTest::newRow("line break") << u"a<br>b"_qs;
        QTest::newRow("picture") << u"<img src=\"http:&#47;&#47;127.0.0.1:9&#47;clave.png\">"_qs;
    }
    // A file's name is never read as markup: it shows on one line as written, and no picture it names is fetched.
    void keyFileNameShowsAsWritten()
    {
        QFETCH(QString, name);
        const auto form = reopenForm(FilesConfig(u"vps"_qs, 22, u"ana"_qs, u"pw"_qs, QString(), u"/nada/"_qs + name,
                                                 QString(), false));
        const QQuickItem *label = form->app->item(u"keyFileName"_qs);
        QCOMPARE(label->property("text").toString(), name);
        QCOMPARE(label->property("textFormat").toInt(), 0); // Text.PlainText
        QCOMPARE(label->property("lineCount").toInt(), 1);
    }

    // The password is required only when there is neither a key nor the agent. The four rows cover
    // all combinations of the two.
    void passwordIsOptionalOnceAKeyOrTheAgentIsChosen_data()
    {
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("agent");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("neither") << false << false << u"Requerido"_qs;
        QTest::newRow("key file") << true << false << QString();
        QTest::newRow("agent") << false << true << QString();
        QTest::newRow("both") << true << true << QString();
    }
    void passwordIsOptionalOnceAKeyOrTheAgentIsChosen()
    {
        QFETCH(bool, key);
        QFETCH(bool, agent);
        QFETCH(QString, passwordError);
        QTemporaryDir keys;
        const QString keyFile = keys.filePath(u"id_rsa"_qs);
        const auto form = openForm();
        fill(*form->app, u"vps"_qs, u"22"_qs, u"ana"_qs, QString());
        if (key) {
            SaveDialogUser user;
            form->app->click(u"keyChooseButton"_qs);
            // Opening for writing creates an empty file, so the dialog has something to choose.
            // The temporary QFile closes it at the end of the statement.
            QVERIFY(QFile(keyFile).open(QIODevice::WriteOnly));
            QVERIFY(user.choose(keyFile));
            QTRY_COMPARE(form->app->root().configScreen()->keyPath(), keyFile);
            // The spaces around the passphrase are part of it: the stored settings are compared
            // with the same text further down, untrimmed.
            form->app->typeInto(u"passphraseField"_qs, u" frase con espacios "_qs);
        }
        if (agent)
            form->app->click(u"agentCheckBox"_qs);
        QCOMPARE(form->app->root().configScreen()->useAgent(), agent);
        form->app->click(u"saveButton"_qs);
        QCOMPARE(errorUnder(*form->app, u"passwordField"_qs), passwordError);
        // A refused form stays where it is, so the row with neither key nor agent ends here and
        // does not wait for the browser.
        if (!passwordError.isEmpty())
            return;
        QVERIFY(form->app->waitForRoute(RootState::Route::Browsing));
        const FilesConfig stored = testing::await(FilesConfig::load(form->store));
        QCOMPARE(stored, FilesConfig(u"vps"_qs, 22, u"ana"_qs, QString(), QString(), key ? keyFile : QString(),
                                     key ? u" frase con espacios "_qs : QString(), agent));
    }

    void windowOpensDesktopSizedWithinTheScreen()
    {
        const auto form = openForm();
        const QQuickWindow *window = form->app->window();
        // The available geometry leaves out panels and docks, so the window has to fit in the
        // space that is really free.
        const QRect free = window->screen()->availableGeometry();
        QVERIFY(window->width() <= free.width());
        QVERIFY(window->height() <= free.height());
        QVERIFY(window->width() > window->height()); // the test screen is landscape: not phone-shaped
        QCOMPARE(window->minimumSize(), QSize(320, 480));
    }

    // Crosses two window sizes with a short and a long form. The long one opens over a stored key,
    // which adds the passphrase field, and is then submitted with bad values to add messages.
    void saveButtonStaysInSight_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("longForm");
        QTest::newRow("default size") << QSize(1000, 700) << false;
        QTest::newRow("default size, with a key and messages") << QSize(1000, 700) << true;
        QTest::newRow("smallest") << QSize(320, 480) << false;
        QTest::newRow("smallest, with a key and messages") << QSize(320, 480) << true;
    }
    // The form's main action is never cut off by the window's edge, however long the form grows (a key's passphrase,
    // the validators' messages): a press where it shows reaches it. The fields scroll above it, the last one too.
    void saveButtonStaysInSight()
    {
        QFETCH(QSize, window);
        QFETCH(bool, longForm);
        const auto form = longForm ? reopenForm(FilesConfig(u"vps"_qs, 22, u"ana"_qs, u"pw"_qs, QString(),
                                                            u"/nada/id_ed25519"_qs, QString(), false))
                                   : openForm();
        AppHarness &app = *form->app;
        resizeWindow(app, window);
        if (longForm) {
            // Host and user are emptied and the port is 0, so these three fail. The password is
            // empty as well, but the stored key makes it optional.
            fill(app, QString(), u"0"_qs, QString(), QString());
            app.click(u"saveButton"_qs);
            QCOMPARE(errorUnder(app, u"portField"_qs), u"Puerto inválido"_qs);
            focusTarget(app, u"hostField"_qs)->forceActiveFocus(); // back to the top of the form
        }
        const QQuickItem *button = app.item(u"saveButton"_qs);
        // Scene coordinates match the window's content area, so the button's rectangle can be
        // compared directly with one of the window's size starting at 0, 0.
        const QRectF buttonArea = button->mapRectToScene(button->boundingRect());
        QVERIFY2(QRectF(QPointF(0, 0), QSizeF(window)).contains(buttonArea), qPrintable(QDebug::toString(buttonArea)));

        focusTarget(app, u"startDirField"_qs)->forceActiveFocus(); // the form keeps the focused field in view
        const QQuickItem *last = app.item(u"startDirField"_qs);
        const QQuickItem *view = app.item(u"formScroll"_qs);
        const QRectF lastArea = last->mapRectToScene(last->boundingRect());
        QVERIFY2(view->mapRectToScene(view->boundingRect()).contains(lastArea), qPrintable(QDebug::toString(lastArea)));
        // Being inside the scroll area is not enough: the last field must also not lie beneath the
        // button.
        QVERIFY(!lastArea.intersects(buttonArea));

        // Clicks at the window position worked out above instead of going through the item, so
        // anything covering the button would take the press. In the short form nothing was
        // submitted before, so the host's message can only come from this click.
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, buttonArea.center().toPoint());
        QCOMPARE(errorUnder(app, u"hostField"_qs), u"Requerido"_qs);
    }

    void formKeepsAReadableWidthInTheMiddle_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<qreal>("width");
        QTest::newRow("desktop") << QSize(1000, 700) << 560.0;
        // At the smallest size the width is 320 - 2 * 20 = 280. On the desktop size the column
        // stops at 560 and does not fill the 1000 available.
        QTest::newRow("smallest") << QSize(320, 480) << 280.0; // insets of 20 at both sides
    }
    void formKeepsAReadableWidthInTheMiddle()
    {
        QFETCH(QSize, window);
        QFETCH(qreal, width);
        const auto form = openForm();
        resizeWindow(*form->app, window);
        const QQuickItem *column = form->app->item(u"formColumn"_qs);
        const QRectF inWindow = column->mapRectToScene(column->boundingRect());
        QCOMPARE(inWindow.width(), width);
        // Equal margins mean the column is centred. With a 1000 wide window and a 560 wide column
        // the left edge is at 220 and the right one at 780, and 1000 - 780 is 220 again.
        QCOMPARE(inWindow.left(), window.width() - inWindow.right());
        QCOMPARE(focusTarget(*form->app, u"hostField"_qs)->width(), width);
    }
};

int main(int argc, char *argv[])
{
    // The application object must exist before any window or item. It is a QApplication, not a
    // QGuiApplication, because QFileDialog is a widget.
    QApplication app(argc, argv);
    setUpAppStyle();
    ConfigScreenTest test;
    // qExec returns the number of failed tests, so the process ends with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}
#include "config_screen_test.moc"
