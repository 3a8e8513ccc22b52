#include "ssh/receive_window.h"

#include <QTest>

// When the channel asks libssh for a larger receive window, and how large.
class ReceiveWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void growsWithWhatIsExpected_data();
    void growsWithWhatIsExpected();
};

void ReceiveWindowTest::growsWithWhatIsExpected_data()
{
    constexpr qint64 mebibyte = 1 << 20;
    QTest::addColumn<qint64>("grantedFor"); // expected bytes when the window was last granted; -1: never
    QTest::addColumn<qint64>("takenSince");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<qint64>("due"); // the window asked for; 0: none due

    // Up to half of libssh's own window needs nothing: libssh tops that up itself.
    QTest::newRow("nothing expected") << qint64(-1) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("half of libssh's window") << qint64(-1) << qint64(0) << qint64(ReceiveWindow::libsshWindow / 2)
                                             << qint64(0);
    // Twice what is expected, rounded up to whole MiB.
    QTest::newRow("1 MiB and a byte, first time") << qint64(-1) << qint64(0) << mebibyte + 1 << 3 * mebibyte;
    QTest::newRow("need grew") << 2 * mebibyte << qint64(0) << 4 * mebibyte << 8 * mebibyte;
    QTest::newRow("same need, little taken") << 4 * mebibyte << 4 * mebibyte - 1 << 4 * mebibyte << qint64(0);
    QTest::newRow("same need, half the window taken") << 4 * mebibyte << 4 * mebibyte << 4 * mebibyte
                                                      << 8 * mebibyte;
    QTest::newRow("need shrank, little taken") << 8 * mebibyte << mebibyte << 4 * mebibyte << qint64(0);
    QTest::newRow("bounded") << qint64(-1) << qint64(0) << 1024 * mebibyte << qint64(ReceiveWindow::largest);
}

void ReceiveWindowTest::growsWithWhatIsExpected()
{
    QFETCH(qint64, grantedFor);
    QFETCH(qint64, takenSince);
    QFETCH(qint64, expected);
    QFETCH(qint64, due);
    ReceiveWindow window;
    if (grantedFor >= 0) {
        window.expect(grantedFor);
        QVERIFY(window.growthDue());
        window.granted(*window.growthDue());
    }
    window.taken(takenSince);
    window.expect(expected);

    QCOMPARE(qint64(window.growthDue().value_or(0)), due);
}

QTEST_GUILESS_MAIN(ReceiveWindowTest)
#include "receive_window_test.moc"
