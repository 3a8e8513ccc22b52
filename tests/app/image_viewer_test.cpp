/*
 * Builds PNG files in memory, serves them from a temporary tree over a local SSH server, clicks
 * them in the browser window and checks what the viewer screen and its QML items end up with.
 * Valid pictures come from QImage, while hand-assembled chunks give headers that lie or rows that
 * inflate hugely. The zoom and pan arithmetic is checked separately on a bare viewport, with no
 * window or server. In window tests the tree is declared first, then the server, then the opened
 * browser, so destruction runs the other way and the browser goes while its server and files still
 * exist.
 */
#include "browser_fixture.h"

#include "app/viewers/image/image_viewer_screen.h"
#include "app/viewers/image/picture_decoder.h"
#include "app/viewers/image/picture_viewport.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// One flat colour, so even the 5000 × 2500 picture compresses to a small file that is quick to
// serve; the tests look only at sizes, not at pixels.
QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that PNG chunks carry, computed bit by bit from the low end: the register starts as
// all ones and is complemented at the end. A decoder checks this value, so a mistake here would
// get a crafted picture rejected for a bad chunk instead of for its size.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // The subtraction makes a mask without a branch: with the low bit set, 0 - 1 wraps to all
        // ones and the polynomial is applied; with it clear, the mask is 0 and only the shift
        // remains.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// PNG stores its integers with the most significant byte first, whatever the machine's own order:
// 12000 (0x2EE0) becomes 00 00 2E E0.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The length counts the data alone, while the checksum covers type and data. An empty chunk such
// as IEND therefore has length 0 and still carries the checksum of its four type letters.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

// A PNG written by hand: a declared size, 1-bit grey or 8-bit RGB, and the compressed rows given.
QByteArray craftedPng(quint32 width, quint32 height, bool oneBitGrey, const QByteArray &zlibRows)
{
    // The header is 13 bytes: 4 + 4 for the size, one for bit depth, one for colour type, and
    // three zeros for the compression, filter and interlace methods. The explicit length 2 matters
    // because the grey pair ends in a zero byte, which would otherwise end the string after one
    // byte.
    const QByteArray header = bigEndian(width) + bigEndian(height)
                              + QByteArray(oneBitGrey ? "\x01\x00" : "\x08\x02", 2) + QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlibRows)
           + pngChunk("IEND", {});
}

// A real picture far above the pixel cap in a file of a few hundred kilobytes: every row of a 1-bit grey
// 12000 × 12000 picture, all zero, compressed.
QByteArray pixelBomb()
{
    constexpr int edge = 12000;
    // Each row is one filter byte plus 12000 / 8 = 1500 bytes of pixels, so 1501 × 12000 =
    // 18,012,000 bytes before compression. The rows match the declared size exactly, which leaves
    // the pixel count as the only reason to reject the picture.
    const QByteArray rows(qsizetype(edge) * (1 + edge / 8), '\0');
    return craftedPng(edge, edge, true, qCompress(rows, 9).mid(4)); // qCompress puts a length before the zlib stream
}

// The browser on the folder, the file's row clicked and the viewer's load settled; no screen when a step failed.
struct OpenedPicture
{
    // The screen pointer is not owned: it belongs to the window that this harness keeps alive, so
    // the two travel together and the pointer must not be used after the harness is gone.
    std::unique_ptr<AppHarness> app;
    ImageViewerScreen *screen = nullptr;
};

// Being a function with a result, it cannot use QVERIFY, which returns without a value; a failed
// step shows as a null screen instead, and callers must check that before anything else. The
// optional time limit is passed on to the browser for slow transfers.
OpenedPicture openPicture(const TestSshServer &server, const RemoteTree &tree, const QString &name,
                          std::optional<std::chrono::milliseconds> serviceTimeLimit = {})
{
    OpenedPicture opened{openBrowser(configFor(server, tree.path()), serviceTimeLimit), nullptr};
    if (!opened.app)
        return opened;
    opened.app->click(u"entry:"_s + name);
    const auto *page = navigation(*opened.app)->property("currentItem").value<QQuickItem *>();
    auto *screen = page ? qobject_cast<ImageViewerScreen *>(page->property("screen").value<QObject *>()) : nullptr;
    // Settled means any status but Loading, so a failed load also returns a screen and the caller
    // decides which outcome it wanted. The lambda dereferences the screen, which is why the null
    // check below has to come first.
    const auto settled = [screen] { return screen->status() != ViewerScreen::Status::Loading; };
    if (screen && waitUntil(screen, &ViewerScreen::statusChanged, settled))
        opened.screen = screen;
    return opened;
}

// Mapping to the scene takes in the position and scale of every ancestor, so items with different
// parents can be compared directly.
QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

// The picture viewer in the real window over a real server: the size limit, the picture fitted or at its natural
// size, bytes that are no picture (or too big a one), zooming and panning, and the error texts.
class ImageViewerTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and again for each data row, so no row can be
    // served from a picture cached by an earlier one.
    void init()
    {
        useFreshCacheFolder();
        // QML runtime warnings start with the qrc path of their source, so a broken binding fails
        // the test even if every check passes. The setting lasts only for the current test, hence
        // its place here.
        QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    }

    // QtTest pairs each slot with the one of the same name plus _data and runs it once per row;
    // renaming one without the other breaks the pairing.
    void sizeLimit_data();
    void sizeLimit();
    void pictureFitsBody_data();
    void pictureFitsBody();
    void undecodableBytesLeaveBodyEmpty_data();
    void undecodableBytesLeaveBodyEmpty();
    void viewportBounds_data();
    void viewportBounds();
    void pictureRect_data();
    void pictureRect();
    void doubleClickAndKeysZoom();
    void largePictureShowsPreviewUntilZoomed();
    void failures_data();
    void failures();
};

void ImageViewerTest::sizeLimit_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("listedWithoutSize");
    QTest::addColumn<QString>("error");
    // 50 × 1024 × 1024 = 52428800 is the last size accepted. One byte more still reads as 50.0 MB
    // in the message, because it shows a single decimal.
    QTest::newRow("exactly 50 MiB") << qint64(52428800) << false << QString();
    QTest::newRow("one byte more") << qint64(52428801) << false
                                   << u"Imagen muy grande para previsualizar (50.0 MB)"_s;
    QTest::newRow("over the limit, listed without size") << qint64(52428801) << true
                                                         << u"Imagen muy grande para previsualizar (50.0 MB)"_s;
}

// Above 50 MiB nothing is read: a file listed above it is not even opened; one listed without size is opened, and
// the size the server reports then refuses it.
void ImageViewerTest::sizeLimit()
{
    QFETCH(qint64, fileSize);
    QFETCH(bool, listedWithoutSize);
    QFETCH(QString, error);
    RemoteTree tree;
    // A small picture and zeros after its end, which the decoder never reaches.
    tree.file(u"grande.png"_s, pngOf({40, 30}));
    QFile file(tree.path(u"grande.png"_s));
    // Growing the file fills it with zeros, so it reaches the wanted size while its start remains
    // a valid 40 × 30 picture.
    QVERIFY(file.resize(fileSize));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    // The fault makes the folder listing omit sizes, so it must be in place before the browser
    // opens and lists the folder.
    if (listedWithoutSize)
        QVERIFY(server.addFault({u"readdir"_s, tree.path(), u"nosize"_s, 0, 0}));

    // The accepted row really transfers 50 MiB, so the service gets a longer time limit than in
    // the other tests.
    const OpenedPicture opened = openPicture(server, tree, u"grande.png"_s, largeTransferTimeLimit);
    QVERIFY(opened.screen);
    const bool refused = !error.isEmpty();
    // The rows expect 1, 0 and 1 opens: the accepted file, the one refused from its listed size,
    // and the one whose size is known only after opening. The read count below then shows that
    // neither refused file had any content fetched.
    QCOMPARE(server.requestCount(u"open"_s), refused && !listedWithoutSize ? 0 : 1);
    QCOMPARE(server.requestCount(u"read"_s) > 0, !refused);
    QCOMPARE(opened.screen->error(), error);
    QCOMPARE(bool(opened.app->visibleItem(u"viewerError"_s)), refused);
    QCOMPARE(opened.app->text(u"viewerError"_s), error);
    QCOMPARE(opened.screen->picture().isNull(), refused);
    if (!refused)
        QCOMPARE(opened.screen->picture().size(), QSize(40, 30));
    QCOMPARE(bool(opened.app->visibleItem(u"picture"_s)), !refused);
}

void ImageViewerTest::pictureFitsBody_data()
{
    QTest::addColumn<QSize>("natural");
    QTest::newRow("smaller than the body") << QSize(120, 80);
    QTest::newRow("wider than the body") << QSize(4000, 300);
    QTest::newRow("taller than the body") << QSize(300, 3000);
    QTest::newRow("larger both ways") << QSize(4000, 3000);
}

// Centred; a larger picture shrunk to fit with its aspect kept, a smaller one at one pixel per logical pixel.
void ImageViewerTest::pictureFitsBody()
{
    QFETCH(QSize, natural);
    RemoteTree tree;
    tree.file(u"foto.png"_s, pngOf(natural));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));

    const OpenedPicture opened = openPicture(server, tree, u"foto.png"_s);
    QVERIFY(opened.screen);
    QCOMPARE(opened.screen->status(), ViewerScreen::Status::Loaded);
    const QQuickItem *picture = opened.app->visibleItem(u"picture"_s);
    QVERIFY(picture);
    const QRectF shown = sceneRect(picture);
    const QRectF body = sceneRect(opened.app->visibleItem(u"pictureBody"_s));
    // The 1.0 keeps small pictures from being enlarged; otherwise the tighter side decides. In a
    // body 1000 wide and 600 high, 4000 × 3000 gives min(1, 0.25, 0.2) = 0.2, shown as 800 × 600.
    const qreal scale = std::min({1.0, body.width() / natural.width(), body.height() / natural.height()});
    QCOMPARE(shown.size(), QSizeF(natural) * scale);
    QVERIFY(shown.width() <= body.width() && shown.height() <= body.height());
    // One pixel of slack, because the viewport puts the picture on whole pixels and an odd margin
    // leaves it half a pixel off centre.
    QVERIFY2(std::abs(shown.center().x() - body.center().x()) <= 1, qPrintable(QString::number(shown.x())));
    QVERIFY2(std::abs(shown.center().y() - body.center().y()) <= 1, qPrintable(QString::number(shown.y())));
}

void ImageViewerTest::undecodableBytesLeaveBodyEmpty_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text named .png") << "no soy una imagen\n"_ba;
    // The compressed data inflates to just 64 bytes, far less than a single row of the declared
    // width, so the declared size has to be turned down without the pixels to back it.
    QTest::newRow("header declaring 100000 x 100000")
        << craftedPng(100000, 100000, false, qCompress(QByteArray(64, '\0')).mid(4));
    QTest::newRow("12000 x 12000 in a small file") << pixelBomb();
}

// Loaded, nothing drawn, nothing said.
void ImageViewerTest::undecodableBytesLeaveBodyEmpty()
{
    QFETCH(QByteArray, bytes);
    // Keeps every row far below the 50 MiB file limit, so an empty body here cannot come from the
    // size refusal.
    QVERIFY(bytes.size() < 1024 * 1024);
    RemoteTree tree;
    tree.file(u"rota.png"_s, bytes);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));

    const OpenedPicture opened = openPicture(server, tree, u"rota.png"_s);
    QVERIFY(opened.screen);
    // The transfer itself succeeded, so the status is Loaded and not Failed; the null picture is
    // the only sign that decoding gave nothing.
    QCOMPARE(opened.screen->status(), ViewerScreen::Status::Loaded);
    QVERIFY(opened.screen->picture().isNull());
    QVERIFY(opened.app->visibleItem(u"pictureBody"_s));
    QVERIFY(!opened.app->visibleItem(u"picture"_s));
    QVERIFY(!opened.app->visibleItem(u"viewerError"_s));
    QVERIFY(!opened.app->visibleItem(u"viewerSpinner"_s));
}

void ImageViewerTest::viewportBounds_data()
{
    // Steps on a 400 × 300 body, one per ";": "zoomBy f x y", "zoomTo z x y", "panBy dx dy", "toggle x y",
    // "fit", "view w h".
    QTest::addColumn<QString>("steps");
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<QPointF>("pan");
    QTest::newRow("opens fitted") << u""_s << 1.0 << QPointF(0, 0);
    QTest::newRow("zoom in stops at 5") << u"zoomBy 10 0 0"_s << 5.0 << QPointF(0, 0);
    QTest::newRow("zoom out stops at 1") << u"zoomBy 0.5 200 150"_s << 1.0 << QPointF(0, 0);
    QTest::newRow("zoom out after in") << u"zoomTo 4 200 150; zoomBy 0.1 200 150"_s << 1.0 << QPointF(0, 0);
    // Zooming holds the point under (x, y) still: the new pan is p - (p - pan) × new / old. From
    // fitted, 200 - 200 × 2 = -200 and 150 - 150 × 2 = -150.
    QTest::newRow("zoom keeps the middle") << u"zoomTo 2 200 150"_s << 2.0 << QPointF(-200, -150);
    QTest::newRow("zoom keeps the corner") << u"zoomTo 3 400 300"_s << 3.0 << QPointF(-800, -600);
    QTest::newRow("no pan when fitted") << u"panBy 50 -50"_s << 1.0 << QPointF(0, 0);
    QTest::newRow("pan within") << u"zoomTo 2 200 150; panBy 30 -20"_s << 2.0 << QPointF(-170, -170);
    QTest::newRow("pan stops at left and top edges") << u"zoomTo 2 200 150; panBy 1000 1000"_s << 2.0
                                                     << QPointF(0, 0);
    QTest::newRow("pan stops at right and bottom edges") << u"zoomTo 2 200 150; panBy -1000 -1000"_s << 2.0
                                                         << QPointF(-400, -300);
    // At zoom 4 around the far corner the pan is (-1200, -900). Halving the zoom around (0, 0)
    // gives (-600, -450), but at zoom 2 the pan may go no lower than (-400, -300), so it is
    // clamped there.
    QTest::newRow("zoom out pulls edges back") << u"zoomTo 4 400 300; zoomTo 2 0 0"_s << 2.0
                                               << QPointF(-400, -300);
    QTest::newRow("double click zooms to 2") << u"toggle 100 60"_s << 2.0 << QPointF(-100, -60);
    QTest::newRow("double click again fits") << u"toggle 100 60; toggle 300 200"_s << 1.0 << QPointF(0, 0);
    QTest::newRow("fit") << u"zoomTo 5 10 10; fit"_s << 1.0 << QPointF(0, 0);
    // The body shrinks while the zoom stays 2, so the lowest pan changes from (-400, -300) to
    // (-200, -150) and the old pan has to be pulled in.
    QTest::newRow("smaller body pulls edges back") << u"zoomTo 2 400 300; view 200 150"_s << 2.0
                                                   << QPointF(-200, -150);
    // One such value let into the zoom or pan would spread through all later arithmetic and no
    // clamp would reliably bring it back, so the state must stay as the first step left it.
    QTest::newRow("not a number ignored") << u"zoomTo 2 200 150; zoomBy nan 0 0; panBy inf 0"_s << 2.0
                                          << QPointF(-200, -150);
}

// The content (the body, zoomed from its top-left corner at pan) always covers the body.
void ImageViewerTest::viewportBounds()
{
    QFETCH(QString, steps);
    QFETCH(qreal, zoom);
    QFETCH(QPointF, pan);
    PictureViewport viewport;
    viewport.setViewSize({400, 300});
    viewport.setPictureSize({100, 100});
    for (const QString &step : steps.split(u';', Qt::SkipEmptyParts)) {
        const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
        const auto number = [&words](int i) { return words.value(i).toDouble(); };
        if (words[0] == u"zoomBy")
            viewport.zoomBy(number(1), number(2), number(3));
        else if (words[0] == u"zoomTo")
            viewport.zoomTo(number(1), number(2), number(3));
        else if (words[0] == u"panBy")
            viewport.panBy(number(1), number(2));
        else if (words[0] == u"toggle")
            viewport.toggleAt(number(1), number(2));
        else if (words[0] == u"fit")
            viewport.fit();
        else if (words[0] == u"view")
            viewport.setViewSize({number(1), number(2)});
        else
            QFAIL(qPrintable(step));
    }
    QCOMPARE(viewport.zoom(), zoom);
    QCOMPARE(QPointF(viewport.panX(), viewport.panY()), pan);
    QCOMPARE(viewport.zoomed(), zoom > 1);
}

void ImageViewerTest::pictureRect_data()
{
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("small, centred at natural size") << QSizeF(100, 50) << QRectF(150, 125, 100, 50);
    // The margins are (400 - 101) / 2 = 149.5 and (300 - 51) / 2 = 124.5; both are rounded down,
    // so a picture at natural size is not blurred by sitting between pixels.
    QTest::newRow("odd margin on whole pixels") << QSizeF(101, 51) << QRectF(149, 124, 101, 51);
    QTest::newRow("exactly the body") << QSizeF(400, 300) << QRectF(0, 0, 400, 300);
    // The scale is min(400 / 800, 300 / 100) = 0.5, giving 400 × 50, and the 250 left over is
    // split into 125 above and below.
    QTest::newRow("wide, fitted to the width") << QSizeF(800, 100) << QRectF(0, 125, 400, 50);
    QTest::newRow("tall, fitted to the height") << QSizeF(100, 600) << QRectF(175, 0, 50, 300);
    // A default QSizeF is invalid, with both sides -1; it must give an empty rectangle, not a
    // negative one.
    QTest::newRow("no picture") << QSizeF() << QRectF();
}

// A small picture zoomed in pans only as far as the black around it allows: its place in the content is fixed.
void ImageViewerTest::pictureRect()
{
    QFETCH(QSizeF, picture);
    QFETCH(QRectF, rect);
    PictureViewport viewport;
    viewport.setViewSize({400, 300});
    viewport.setPictureSize(picture);
    QCOMPARE(viewport.pictureRect(), rect);
}

// In the window: a double click zooms to 2 around the click and back; +, -, 0 and the arrows from the keyboard.
void ImageViewerTest::doubleClickAndKeysZoom()
{
    RemoteTree tree;
    tree.file(u"foto.png"_s, pngOf({2000, 1500}));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const OpenedPicture opened = openPicture(server, tree, u"foto.png"_s);
    QVERIFY(opened.screen);
    AppHarness &app = *opened.app;
    const QQuickItem *body = app.visibleItem(u"pictureBody"_s);
    const QQuickItem *content = app.visibleItem(u"pictureContent"_s);
    QVERIFY(body && content);
    // Packs position and scale into one rectangle so that a single comparison covers all three;
    // the height is unused.
    const auto place = [content] { return QRectF(content->x(), content->y(), content->scale(), 0); };

    const QPointF at(body->width() / 4, body->height() / 3);
    QTest::mouseDClick(app.window(), Qt::LeftButton, {}, body->mapToScene(at).toPoint());
    // Going from 1 to 2 around p moves the content to p - 2p = -p. The click is delivered in whole
    // pixels, hence the rounding.
    QCOMPARE(place(), QRectF(-std::round(at.x()), -std::round(at.y()), 2, 0));
    QTest::mouseDClick(app.window(), Qt::LeftButton, {}, body->mapToScene(at).toPoint());
    QCOMPARE(place(), QRectF(0, 0, 1, 0));

    // The keys below go to the item with focus, so without this check a focus problem would look
    // like a zoom problem.
    QVERIFY(body->hasActiveFocus());
    app.pressKey(Qt::Key_Plus);
    QCOMPARE(content->scale(), 1.25);
    app.pressKey(Qt::Key_Right);
    // The plus key zooms around the middle: w / 2 - 1.25 × w / 2 = -w / 8. The right arrow then
    // moves the content 48 further left, to show more of its right side.
    QCOMPARE(content->x(), -body->width() / 8 - 48);
    app.pressKey(Qt::Key_Minus);
    // Zoom cannot go below 1, and at 1 the pan has no room, so the second press must end exactly
    // at the fitted place with the arrow's shift gone.
    app.pressKey(Qt::Key_Minus);
    QCOMPARE(place(), QRectF(0, 0, 1, 0));
    app.pressKey(Qt::Key_Plus);
    app.pressKey(Qt::Key_0);
    QCOMPARE(place(), QRectF(0, 0, 1, 0));
    // The page's own keys still go back.
    app.pressKey(Qt::Key_Escape);
    QCOMPARE(stackDepth(app), 1);
}

// A picture larger than the preview shows its preview first; the whole picture comes once the zoom needs it.
void ImageViewerTest::largePictureShowsPreviewUntilZoomed()
{
    RemoteTree tree;
    tree.file(u"grande.png"_s, pngOf(QSize(5000, 2500)));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const OpenedPicture opened = openPicture(server, tree, u"grande.png"_s);
    QVERIFY(opened.screen);
    // The longer side is brought to 2048 with the aspect kept: 2500 × 2048 / 5000 = 1024. The full
    // picture is already decoded at this point; only its display waits for the zoom.
    QCOMPARE(opened.screen->preview().size(), QSize(2048, 1024));
    QCOMPARE(opened.screen->picture().size(), QSize(5000, 2500));
    QQuickItem *detail = opened.app->item(u"pictureDetail"_s);
    QVERIFY(detail);
    QVERIFY(!detail->property("active").toBool());

    // Fitted in the window the picture covers fewer pixels than the preview has; at 5x it covers more.
    for (int step = 0; step < 12; ++step)
        opened.app->pressKey(Qt::Key_Plus);
    QVERIFY(detail->property("active").toBool());
    auto *shown = detail->property("item").value<QQuickItem *>();
    QVERIFY(shown);
    QCOMPARE(shown->property("image").value<QImage>().size(), QSize(5000, 2500));
    // Zoomed out again, it stays: no second upload on the next zoom.
    opened.app->pressKey(Qt::Key_0);
    QVERIFY(detail->property("active").toBool());
}

void ImageViewerTest::failures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing file") << u"missing"_s << u"No se pudo abrir la imagen: No such file"_s;
    QTest::newRow("refused") << u"refuse"_s << u"No se pudo abrir la imagen: Permission denied"_s;
    // The leading ^ marks the text as a pattern for the check in the test; the port differs from
    // run to run and the reason in brackets is left open.
    QTest::newRow("server gone") << u"gone"_s << u"^No se pudo conectar a 127\\.0\\.0\\.1:\\d+ \\(.+\\)$"_s;
}

void ImageViewerTest::failures()
{
    QFETCH(QString, failure);
    QFETCH(QString, error);
    RemoteTree tree;
    tree.file(u"foto.png"_s, pngOf({20, 20}));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    if (failure == u"refuse")
        QVERIFY(server.addFault({u"open"_s, tree.path(u"foto.png"_s), u"refuse"_s, 0, 0}));
    // The steps of openPicture are spelled out here because two of the failures have to happen
    // between opening the browser and clicking the entry.
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    // Removed only after the browser is open, so the entry is still there to click while the file
    // behind it is gone.
    if (failure == u"missing")
        QVERIFY(QFile::remove(tree.path(u"foto.png"_s)));
    if (failure == u"gone")
        server.stop();

    app->click(u"entry:foto.png"_s);
    auto *page = navigation(*app)->property("currentItem").value<QQuickItem *>();
    QVERIFY(page);
    auto *screen = qobject_cast<ImageViewerScreen *>(page->property("screen").value<QObject *>());
    QVERIFY(screen);
    QVERIFY(waitUntil(screen, &ViewerScreen::statusChanged,
                      [screen] { return screen->status() != ViewerScreen::Status::Loading; }));
    QCOMPARE(screen->status(), ViewerScreen::Status::Failed);
    const QString shown = app->text(u"viewerError"_s);
    if (error.startsWith(u'^'))
        QVERIFY2(QRegularExpression(error).match(shown).hasMatch(), qPrintable(shown));
    else
        QCOMPARE(shown, error);
    QVERIFY(app->visibleItem(u"viewerError"_s));
    QVERIFY(!app->visibleItem(u"picture"_s));
}

int main(int argc, char *argv[])
{
    // The application object has to exist before the style is set and before any test builds a
    // window, so the order of these lines matters. The result of qExec is the number of failed
    // tests, which makes the exit code nonzero on failure.
    QApplication app(argc, argv);
    setUpAppStyle();
    ImageViewerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "image_viewer_test.moc"
