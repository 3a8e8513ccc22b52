#include "browser_fixture.h"

#include "app/browser/snack_bar.h"

#include <QApplication>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// Names, server messages and the messages that carry them are drawn as they are written: markup in them is
// never read, so that a file named "a<br>b" shows on one line and an image in a name or a server's status text
// is never fetched. The app talks to no server but the configured one.
class ServerTextTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        useFreshCacheFolder();
        QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    }

    void markupShowsAsWritten();
};

namespace {

// A web server on loopback that only notes the paths asked of it: where a picture named in markup would be
// fetched from.
class PictureServer : public QTcpServer
{
public:
    PictureServer()
    {
        connect(this, &QTcpServer::newConnection, this, &PictureServer::take);
        listen(QHostAddress::LocalHost);
    }

    QString url(const QString &path) const { return u"http://127.0.0.1:%1/%2"_s.arg(serverPort()).arg(path); }
    const QStringList &asked() const { return m_asked; }

private:
    void take()
    {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QList<QByteArray> request = socket->readLine().split(' ');
                m_asked.append(QString::fromUtf8(request.value(1)).mid(1));
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QStringList m_asked;
};

// The text items shown whose text holds the piece, whatever their kind (Text, Label, TextEdit).
QList<QQuickItem *> textsHolding(QQuickItem *from, const QString &piece)
{
    QList<QQuickItem *> found;
    if (!from->isVisible())
        return found;
    const QVariant text = from->property("text");
    if (from->metaObject()->indexOfProperty("textFormat") >= 0 && text.toString().contains(piece))
        found.append(from);
    for (QQuickItem *child : from->childItems())
        found += textsHolding(child, piece);
    return found;
}

// Every text shown that holds the piece is plain text, and there is at least one.
bool shownAsWritten(AppHarness &app, const QString &piece)
{
    const QList<QQuickItem *> texts = textsHolding(app.window()->contentItem(), piece);
    bool plain = !texts.isEmpty();
    for (const QQuickItem *text : texts) {
        // Text.PlainText and TextEdit.PlainText are both 0.
        if (text->property("textFormat").toInt() != 0) {
            qWarning() << "drawn as markup:" << text << text->property("text").toString();
            plain = false;
        }
    }
    return plain;
}

// Shows a text that does read markup, as the window's own: once its picture has been asked for, any picture
// that a text shown before it had asked for has been asked for too.
bool showControlPicture(AppHarness &app, const PictureServer &pictures)
{
    QQmlComponent component(qmlEngine(app.window()->contentItem()));
    component.setData("import QtQuick\nText { textFormat: Text.StyledText }", QUrl());
    auto *control = qobject_cast<QQuickItem *>(component.create());
    if (!control)
        return false;
    control->setParent(app.window());
    control->setParentItem(app.window()->contentItem());
    control->setProperty("text", u"<img src=\"%1\">"_s.arg(pictures.url(u"control"_s)));
    return true;
}

} // namespace

void ServerTextTest::markupShowsAsWritten()
{
    PictureServer pictures;
    QVERIFY(pictures.isListening());
    // A name cannot hold "/": its picture's address is written with character references.
    const QString pictureName = u"<img src=\"http:&#47;&#47;127.0.0.1:%1&#47;nombre\">.zip"_s.arg(pictures.serverPort());
    const QString boldFolder = u"<b>negrita"_s;
    const QString statusText = u"<img src=\"%1\">"_s.arg(pictures.url(u"estado"_s));
    const QString readRefusal = u"<img src=\"%1\">"_s.arg(pictures.url(u"lectura"_s));
    RemoteTree tree;
    tree.folder(boldFolder);
    tree.folder(u"cerrada"_s);
    tree.file(u"a<br>b.txt"_s, 4);
    tree.file(pictureName, 4);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    QVERIFY(server.addFault({u"opendir"_s, tree.path(u"cerrada"_s), u"refuse"_s, 0, 0, {}, statusText}));
    QVERIFY(server.addFault({u"open"_s, tree.path(pictureName), u"refuse"_s, 0, 0, {}, readRefusal}));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);

    // Rows.
    QVERIFY(shownAsWritten(*app, u"a<br>b.txt"_s));
    QVERIFY(shownAsWritten(*app, pictureName));
    QVERIFY(shownAsWritten(*app, boldFolder));

    // A folder's title, and the error view with the server's status text.
    app->click(u"entry:"_s + boldFolder);
    QCOMPARE(stackDepth(*app), 2);
    QCOMPARE(app->visibleItem(u"browserTitle"_s)->property("text").toString(), boldFolder);
    QVERIFY(shownAsWritten(*app, boldFolder));
    app->pressKey(Qt::Key_Backspace);
    app->click(u"entry:cerrada"_s);
    auto *refused = qobject_cast<BrowserScreen *>(
        app->visibleItem(u"browserPage"_s)->property("screen").value<QObject *>());
    QVERIFY(waitUntilIdle(refused));
    QCOMPARE(app->visibleItem(u"errorText"_s)->property("text").toString(), u"No se pudo abrir la carpeta: "_s + statusText);
    QVERIFY(shownAsWritten(*app, statusText));
    app->pressKey(Qt::Key_Backspace);
    QCOMPARE(stackDepth(*app), 1);

    // Snack-bar messages with the file's name, then with the server's reason for refusing the read.
    SnackBar &messages = SnackBar::instance();
    app->click(u"entry:"_s + pictureName, Qt::RightButton);
    app->click(u"downloadOption"_s);
    QCOMPARE(messages.message(), u"Descargando "_s + pictureName + u"…"_s);
    QVERIFY(shownAsWritten(*app, pictureName + u"…"_s));
    messages.dismiss();
    QVERIFY(waitUntil(&messages, &SnackBar::messageChanged, [&] { return !messages.message().isEmpty(); }));
    QCOMPARE(messages.message(), u"No se pudo descargar: "_s + readRefusal);
    QVERIFY(shownAsWritten(*app, readRefusal));

    // Nothing but the control's own picture was asked for.
    QVERIFY(showControlPicture(*app, pictures));
    QTRY_VERIFY_WITH_TIMEOUT(pictures.asked().contains(u"control"_s), 30000);
    QCOMPARE(pictures.asked(), QStringList{u"control"_s});
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    ServerTextTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "server_text_test.moc"
