#include "app/viewers/audio/seek_coalescer.h"

#include <QEventLoop>
#include <QTimer>
#include <QTest>

// How seeks reach the player while the bar is dragged: one at a time, each only once the player has taken the one
// before, and of those asked for meanwhile only the latest.
class SeekCoalescerTest : public QObject
{
    Q_OBJECT

private slots:
    void coalescesSeeks_data();
    void coalescesSeeks();
    void unansweredSeekDoesNotHoldUpLaterOnes();
};

Q_DECLARE_METATYPE(QList<qint64>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Runs the event loop once round, as the coalescer hands its next seek over from there.
void turnEventLoop()
{
    QCoreApplication::processEvents();
}

} // namespace

void SeekCoalescerTest::coalescesSeeks_data()
{
    // Steps: a number asks for a seek there; -1 is the player reporting a position.
    QTest::addColumn<QList<qint64>>("steps");
    QTest::addColumn<QList<qint64>>("handedOver");
    QTest::addColumn<std::optional<qint64>>("target");
    QTest::newRow("one seek") << QList<qint64>{100} << QList<qint64>{100} << std::optional<qint64>(100);
    QTest::newRow("one seek, taken") << QList<qint64>{100, -1} << QList<qint64>{100} << std::optional<qint64>();
    QTest::newRow("a drag before the first is taken: only the latest follows")
        << QList<qint64>{100, 200, 300, 400, -1} << QList<qint64>{100, 400} << std::optional<qint64>(400);
    QTest::newRow("drag, then both taken") << QList<qint64>{100, 200, 300, -1, -1} << QList<qint64>{100, 300}
                                           << std::optional<qint64>();
    QTest::newRow("seeks taken one by one") << QList<qint64>{100, -1, 200, -1, 300} << QList<qint64>{100, 200, 300}
                                            << std::optional<qint64>(300);
    QTest::newRow("a report with no seek outstanding changes nothing") << QList<qint64>{-1, -1, 50}
                                                                       << QList<qint64>{50} << std::optional<qint64>(50);
}

void SeekCoalescerTest::coalescesSeeks()
{
    QFETCH(QList<qint64>, steps);
    QFETCH(QList<qint64>, handedOver);
    QFETCH(std::optional<qint64>, target);
    QList<qint64> seeks;
    int outstanding = 0;
    SeekCoalescer coalescer([&](qint64 position) {
        seeks.append(position);
        QVERIFY2(++outstanding == 1, "the player was asked again before it took the last seek");
    });

    for (const qint64 step : steps) {
        if (step >= 0) {
            coalescer.request(step);
        } else {
            outstanding = std::max(0, outstanding - 1);
            coalescer.taken();
        }
        turnEventLoop();
    }
    QCOMPARE(seeks, handedOver);
    QCOMPARE(coalescer.target(), target);
}

// The player need not report anything for a seek to where it already is.
void SeekCoalescerTest::unansweredSeekDoesNotHoldUpLaterOnes()
{
    QList<qint64> seeks;
    QEventLoop loop;
    SeekCoalescer coalescer([&](qint64 position) {
        seeks.append(position);
        loop.quit();
    });
    coalescer.request(100);
    coalescer.request(200);
    QCOMPARE(seeks, QList<qint64>{100});
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(seeks, (QList<qint64>{100, 200}));
}

QTEST_GUILESS_MAIN(SeekCoalescerTest)
#include "seek_coalescer_test.moc"
