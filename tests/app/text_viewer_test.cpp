#include "browser_fixture.h"

#include "app/viewers/text/text_viewer_screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(SftpFault)

// The text viewer in the real window over a real server, opened by clicking the file's row: the size limit,
// decoding, read failures, copying what is selected (all of a large text, or a mouse drag across rows), and
// finding.
class TextViewerTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        useFreshCacheFolder();
        QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    }

    void sizeLimit_data();
    void sizeLimit();
    void sizeAtOpenDecidesToo_data();
    void sizeAtOpenDecidesToo();
    void decodesAsUtf8_data();
    void decodesAsUtf8();
    void readFailure_data();
    void readFailure();
    void copiesWholeLargeText_data();
    void copiesWholeLargeText();
    void mouseSelectsAcrossRows();
    void findsAndReveals();
    void slowReadSaysHowFar();
};

namespace {

TextViewerScreen *shownViewer(AppHarness &app)
{
    QQuickItem *page = app.visibleItem(u"textViewerPage"_s);
    return page ? qobject_cast<TextViewerScreen *>(page->property("screen").value<QObject *>()) : nullptr;
}

// Clicks the file's row and waits for the viewer's load to settle; null when no viewer showed or it never settled.
TextViewerScreen *openViewer(AppHarness &app, const QString &name)
{
    app.click(u"entry:"_s + name);
    TextViewerScreen *viewer = shownViewer(app);
    if (!viewer)
        return nullptr;
    const bool settled = waitUntil(viewer, &ViewerScreen::statusChanged,
                                   [viewer] { return viewer->status() != ViewerScreen::Status::Loading; });
    return settled ? viewer : nullptr;
}

QQuickItem *textRows(AppHarness &app)
{
    return app.visibleItem(u"textRows"_s);
}

// Where a character position of a built row is in the window: on the left edge of the character's cell.
QPoint pointOf(QQuickItem *row, int position)
{
    const QRectF cell = evaluateOn(row, u"positionToRectangle(%1)"_s.arg(position)).toRectF();
    return row->mapToScene(QPointF(cell.x() + 1, cell.y() + cell.height() / 2)).toPoint();
}

// Replaces the find bar's query as a user types it.
void typeQuery(AppHarness &app, const QString &query)
{
    QQuickItem *field = app.visibleItem(u"findField"_s);
    if (!field)
        return;
    field->forceActiveFocus();
    QMetaObject::invokeMethod(field, "selectAll");
    for (const QChar c : query)
        QTest::sendKeyEvent(QTest::KeyAction::Click, app.window(), Qt::Key_unknown, c, Qt::NoModifier);
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// A line of a log as servers write it.
QByteArray logLine(int number)
{
    return "2024-05-17T10:" + QByteArray::number(number % 60).rightJustified(2, '0') + ":00Z INFO worker["
        + QByteArray::number(number % 7) + "] petición " + QByteArray::number(number) + " atendida en "
        + QByteArray::number(number % 997) + " ms\n";
}

} // namespace

void TextViewerTest::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("shown");
    QTest::newRow("at the limit") << qint64(26214400) << true;
    QTest::newRow("one byte over") << qint64(26214401) << false;
}

// The limit is on the listed size: a file just over it is never read.
void TextViewerTest::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, shown);
    RemoteTree tree;
    tree.file(u"big.log"_s, size, 'a');
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()), largeTransferTimeLimit);
    QVERIFY(app);

    TextViewerScreen *viewer = openViewer(*app, u"big.log"_s);
    QVERIFY(viewer);
    QCOMPARE(viewer->status() == ViewerScreen::Status::Loaded, shown);
    if (shown) {
        QCOMPARE(viewer->textLength(), size);
        QVERIFY(app->visibleItem(u"textRow:0"_s));
        QVERIFY(!app->visibleItem(u"viewerError"_s));
    } else {
        QCOMPARE(app->text(u"viewerError"_s), u"Archivo muy grande para previsualizar (25.0 MB)"_s);
        QVERIFY(app->visibleItem(u"viewerError"_s));
        QCOMPARE(server.requestCount(u"open"_s), 0);
    }
}

void TextViewerTest::sizeAtOpenDecidesToo_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<SftpFault>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("listed without size, one byte over")
        << qint64(26214401) << SftpFault{u"readdir"_s, u"*"_s, u"nosize"_s, 0, 0}
        << u"Archivo muy grande para previsualizar (25.0 MB)"_s;
    QTest::newRow("listed small, the server reports 1 TiB at open")
        << qint64(10) << SftpFault{u"fstat"_s, u"*"_s, u"size"_s, 0, 0, u"1099511627776"_s}
        << u"Archivo muy grande para previsualizar (1048576.0 MB)"_s;
}

// A file that passed the listed size but that the server, once it is open, reports above the limit: the same
// text with the reported size, and not a byte of it read.
void TextViewerTest::sizeAtOpenDecidesToo()
{
    QFETCH(qint64, size);
    QFETCH(SftpFault, fault);
    QFETCH(QString, error);
    RemoteTree tree;
    tree.file(u"big.log"_s, size, 'a');
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    QVERIFY(server.addFault(fault));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);

    TextViewerScreen *viewer = openViewer(*app, u"big.log"_s);
    QVERIFY(viewer);
    QCOMPARE(viewer->status(), ViewerScreen::Status::Failed);
    QVERIFY(app->visibleItem(u"viewerError"_s));
    QCOMPARE(app->text(u"viewerError"_s), error);
    QCOMPARE(server.requestCount(u"read"_s), 0);
    QCOMPARE(server.acceptedConnections(), 1);
}

void TextViewerTest::decodesAsUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("firstRow");
    QTest::newRow("lone 0xE9 in ASCII") << QByteArray("caf\xE9 ok\nfin") << u"caf\uFFFD ok\nfin"_s
                                         << u"caf\uFFFD ok"_s;
    QTest::newRow("truncated sequences") << QByteArray("a\xE2\x82z\xF0\x9F\x98") << u"a\uFFFDz\uFFFD"_s
                                          << u"a\uFFFDz\uFFFD"_s;
    QTest::newRow("invalid bytes") << QByteArray("\xC0\xAF-\xED\xA0\x80-\xF5") << u"\uFFFD\uFFFD-\uFFFD\uFFFD\uFFFD-\uFFFD"_s
                                    << u"\uFFFD\uFFFD-\uFFFD\uFFFD\uFFFD-\uFFFD"_s;
    QTest::newRow("multibyte") << QByteArray("señal 😀\n") << u"señal 😀\n"_s << u"señal 😀"_s;
    QTest::newRow("CRLF lines") << QByteArray("uno\r\ndos") << u"uno\r\ndos"_s << u"uno"_s;
    QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBFhola") << u"hola"_s << u"hola"_s;
    QTest::newRow("empty file") << QByteArray() << QString() << QString();
}

void TextViewerTest::decodesAsUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, firstRow);
    RemoteTree tree;
    tree.file(u"notas.txt"_s, bytes);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);

    TextViewerScreen *viewer = openViewer(*app, u"notas.txt"_s);
    QVERIFY(viewer);
    QCOMPARE(viewer->status(), ViewerScreen::Status::Loaded);
    QCOMPARE(viewer->text(), text);
    QCOMPARE(app->text(u"textRow:0"_s), firstRow);
    QVERIFY(!app->visibleItem(u"viewerError"_s));
    QCOMPARE(app->text(u"viewerTitle"_s), u"notas.txt"_s);
    QVERIFY(textRows(*app)->hasActiveFocus());
}

void TextViewerTest::readFailure_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QString() << u"^No se pudo leer el archivo: .+"_s;
    QTest::newRow("refused") << u"refuse"_s << u"^No se pudo leer el archivo: Permission denied$"_s;
}

void TextViewerTest::readFailure()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    RemoteTree tree;
    tree.file(u"a.txt"_s, QByteArray("hola"));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    const QString path = tree.path(u"a.txt"_s);
    if (fault.isEmpty())
        QVERIFY(QFile::remove(path));
    else
        QVERIFY(server.addFault({u"open"_s, path, fault, 0, 0}));

    TextViewerScreen *viewer = openViewer(*app, u"a.txt"_s);
    QVERIFY(viewer);
    QCOMPARE(viewer->status(), ViewerScreen::Status::Failed);
    const QString shown = app->text(u"viewerError"_s);
    QVERIFY2(QRegularExpression(message).match(shown).hasMatch(), qPrintable(shown));
    QVERIFY(app->visibleItem(u"viewerError"_s));
    QVERIFY(!app->visibleItem(u"textRow:0"_s));
}

void TextViewerTest::copiesWholeLargeText_data()
{
    QTest::addColumn<bool>("throughMenu");
    QTest::newRow("Ctrl+A, Ctrl+C") << false;
    QTest::newRow("right-click menu") << true;
}

// Several MiB of lines and one line of 300,001 UTF-16 units, nearly all of them surrogate pairs.
void TextViewerTest::copiesWholeLargeText()
{
    QFETCH(bool, throughMenu);
    QByteArray bytes;
    for (int line = 0; bytes.size() < 4 * 1024 * 1024; ++line)
        bytes += logLine(line);
    // An odd start puts every cut of this line between the halves of a surrogate pair unless it steps back.
    bytes += 'a';
    for (int character = 0; character < 150000; ++character)
        bytes += "😀";
    bytes += "\nÚltima línea\n";
    RemoteTree tree;
    tree.file(u"servidor.log"_s, bytes);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);

    TextViewerScreen *viewer = openViewer(*app, u"servidor.log"_s);
    QVERIFY(viewer);
    QCOMPARE(viewer->status(), ViewerScreen::Status::Loaded);
    QGuiApplication::clipboard()->clear();
    if (throughMenu) {
        app->click(u"textRow:0"_s, Qt::RightButton);
        const QQuickItem *copyItem = app->visibleItem(u"copyMenuItem"_s);
        QVERIFY(copyItem && !copyItem->isEnabled());
        app->click(u"selectAllMenuItem"_s);
        app->click(u"textRow:0"_s, Qt::RightButton);
        app->click(u"copyMenuItem"_s);
    } else {
        app->pressKey(Qt::Key_A, Qt::ControlModifier);
        app->pressKey(Qt::Key_C, Qt::ControlModifier);
    }
    QVERIFY(clipboardText() == QString::fromUtf8(bytes));

    // The long line is cut into rows, none of them with half a character.
    const QAbstractItemModel *model = viewer->rows();
    const int rowTextRole = model->roleNames().key("rowText");
    int longRows = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString shown = model->data(model->index(row, 0), rowTextRole).toString();
        longRows += shown.startsWith(u"😀"_s) ? 1 : 0;
        QVERIFY(shown.isEmpty() || (!shown.front().isLowSurrogate() && !shown.back().isHighSurrogate()));
    }
    QVERIFY(longRows > 50);

    // The keys scroll the rows: End reaches the last row, Home the first.
    QQuickItem *rows = textRows(*app);
    QVERIFY(rows->hasActiveFocus());
    app->pressKey(Qt::Key_End);
    QVERIFY(rows->property("atYEnd").toBool());
    QCOMPARE(app->text(u"textRow:%1"_s.arg(evaluateOn(rows, u"count"_s).toInt() - 2)), u"Última línea"_s);
    app->pressKey(Qt::Key_Home);
    QVERIFY(rows->property("atYBeginning").toBool());
    app->pressKey(Qt::Key_PageDown);
    QVERIFY(!rows->property("atYBeginning").toBool());
}

// Press on one row, drag to another, release: exactly the characters between are copied; Shift+click moves
// the selection's far end and keeps where it began.
void TextViewerTest::mouseSelectsAcrossRows()
{
    QByteArray bytes;
    for (int line = 0; line < 40; ++line)
        bytes += logLine(line);
    RemoteTree tree;
    tree.file(u"corto.log"_s, bytes);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    TextViewerScreen *viewer = openViewer(*app, u"corto.log"_s);
    QVERIFY(viewer);
    const QString text = viewer->text();
    const QStringList lines = text.split(u'\n');
    const auto offsetOf = [&lines](int line, int position) {
        qsizetype offset = position;
        for (int i = 0; i < line; ++i)
            offset += lines[i].size() + 1;
        return offset;
    };
    QQuickItem *from = app->visibleItem(u"textRow:1"_s);
    QQuickItem *to = app->visibleItem(u"textRow:4"_s);
    QQuickItem *further = app->visibleItem(u"textRow:6"_s);
    QVERIFY(from && to && further);

    QTest::mousePress(app->window(), Qt::LeftButton, {}, pointOf(from, 3));
    QTest::mouseMove(app->window(), pointOf(from, 10));
    QTest::mouseMove(app->window(), pointOf(to, 5));
    QTest::mouseRelease(app->window(), Qt::LeftButton, {}, pointOf(to, 5));
    app->pressKey(Qt::Key_C, Qt::ControlModifier);
    const qsizetype start = offsetOf(1, 3);
    QCOMPARE(clipboardText(), text.sliced(start, offsetOf(4, 5) - start));
    QCOMPARE(evaluateOn(to, u"selectedText"_s).toString(), lines[4].left(5));

    QTest::mouseClick(app->window(), Qt::LeftButton, Qt::ShiftModifier, pointOf(further, 7));
    app->pressKey(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), text.sliced(start, offsetOf(6, 7) - start));
}

// Matches are found ignoring case; Enter and F3 step forward, with Shift back, wrapping round; the chosen match
// is selected and scrolled into sight.
void TextViewerTest::findsAndReveals()
{
    QByteArray bytes;
    QList<int> needleLines{5, 3000, 6000};
    for (int line = 0; line < 8000; ++line)
        bytes += line == 5 ? "aguja\n" : line == 3000 ? "una AGUJA aquí\n" : line == 6000 ? "Aguja\n" : logLine(line);
    RemoteTree tree;
    tree.file(u"pajar.log"_s, bytes);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    TextViewerScreen *viewer = openViewer(*app, u"pajar.log"_s);
    QVERIFY(viewer);
    TextFind *find = viewer->find();
    QQuickItem *rows = textRows(*app);
    // The chosen match is selected, and its row is built and lies within the list's sight.
    const auto shows = [&](int match) {
        const int row = needleLines[match];
        const QString selected = viewer->text().sliced(viewer->selectionStart(),
                                                       viewer->selectionEnd() - viewer->selectionStart());
        QQuickItem *item = app->visibleItem(u"textRow:%1"_s.arg(row));
        const qreal top = rows->property("contentY").toReal();
        return find->summary() == u"%1 de 3"_s.arg(match + 1) && selected.compare(u"aguja"_s, Qt::CaseInsensitive) == 0
            && viewer->rowOf(viewer->selectionStart()) == row && item && item->y() >= top
            && item->y() + item->height() <= top + rows->height();
    };

    app->pressKey(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(app->visibleItem(u"findBar"_s));
    typeQuery(*app, u"nada"_s);
    QVERIFY(waitUntil(find, &TextFind::matchesChanged, [find] { return !find->summary().isEmpty(); }));
    QCOMPARE(app->text(u"findCount"_s), u"Sin resultados"_s);

    typeQuery(*app, u"aGuJa"_s);
    QVERIFY(waitUntil(find, &TextFind::matchesChanged, [find] { return !find->summary().isEmpty(); }));
    // Every key searches, and a search goes on from the match chosen last, so which match shows first depends on
    // how far the earlier keys' searches got; the order from there on does not.
    const int first = find->current();
    const auto step = [first](int steps) { return (first + steps) % 3; };
    QVERIFY(shows(step(0)));
    app->pressKey(Qt::Key_Return);
    QVERIFY(shows(step(1)));
    app->pressKey(Qt::Key_F3);
    QVERIFY(shows(step(2)));
    app->pressKey(Qt::Key_Return);
    QVERIFY(shows(step(0)));
    app->pressKey(Qt::Key_Return, Qt::ShiftModifier);
    QVERIFY(shows(step(2)));
    app->click(u"findPrevious"_s);
    QVERIFY(shows(step(1)));
    QCOMPARE(app->text(u"findCount"_s), u"%1 de 3"_s.arg(step(1) + 1));

    // Escape closes the bar and leaves the viewer open; F3 still steps from the text.
    app->pressKey(Qt::Key_Escape);
    QVERIFY(!app->visibleItem(u"findBar"_s));
    QVERIFY(rows->hasActiveFocus());
    app->pressKey(Qt::Key_F3);
    QVERIFY(shows(step(2)));
    app->pressKey(Qt::Key_F3, Qt::ShiftModifier);
    QVERIFY(shows(step(1)));
}


// A read that takes more than a second says how far it is under the spinner (the server holds the file back
// for two).
void TextViewerTest::slowReadSaysHowFar()
{
    RemoteTree tree;
    tree.file(u"lento.log"_s, QByteArray(3 << 19, 'l'));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    QVERIFY(server.addFault({u"open"_s, tree.path(u"lento.log"_s), u"hold"_s, 2, 1}));

    app->click(u"entry:lento.log"_s);
    TextViewerScreen *viewer = shownViewer(*app);
    QVERIFY(viewer);
    QStringList told;
    connect(viewer, &ViewerScreen::readProgressChanged, viewer, [&] { told.append(viewer->readProgress()); });
    QVERIFY(waitUntil(viewer, &ViewerScreen::statusChanged,
                      [viewer] { return viewer->status() != ViewerScreen::Status::Loading; }));
    QCOMPARE(viewer->status(), ViewerScreen::Status::Loaded);
    QCOMPARE(told.value(told.size() - 1), u"1.5 MB de 1.5 MB"_s);
    // Once loaded, the text shows instead.
    QVERIFY(!app->visibleItem(u"viewerReadProgress"_s));
}

QTEST_MAIN(TextViewerTest)
#include "text_viewer_test.moc"
