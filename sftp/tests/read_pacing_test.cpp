#include "sftp/read_pacing.h"

#include <QTest>

// The bytes a connection keeps in flight, from the round trips and delivery rates its reads' replies show.
class ReadPacingTest : public QObject
{
    Q_OBJECT

private slots:
    void followsBandwidthTimesDelay_data();
    void followsBandwidthTimesDelay();
    void oldRatesAgeOut();
};

namespace {

constexpr qint64 kMillisecond = 1'000'000;
constexpr quint64 kChunk = 256 * 1024;

// Replies of `chunk` bytes, each arriving `roundTrip` after its request, with `inFlight` requests kept going:
// a steady reader on a link of that round trip, `rounds` round trips long, from `start`.
qint64 steadyReads(ReadPacing &pacing, int inFlight, qint64 roundTrip, int rounds, qint64 start = 0)
{
    struct Sent
    {
        qint64 at;
        quint64 delivered;
    };
    QList<Sent> sent;
    qint64 now = start;
    for (int i = 0; i < inFlight; ++i)
        sent.append({now, pacing.delivered()});
    const qint64 gap = roundTrip / inFlight;
    for (int reply = 0; reply < inFlight * rounds; ++reply) {
        now += gap;
        const Sent request = sent.takeFirst();
        pacing.onReply(kChunk, request.at, request.delivered, std::max(now, request.at + roundTrip));
        sent.append({now, pacing.delivered()});
    }
    return now;
}

} // namespace

void ReadPacingTest::followsBandwidthTimesDelay_data()
{
    QTest::addColumn<int>("inFlight");      // requests of 256 KiB kept going
    QTest::addColumn<qint64>("roundTrip");  // nanoseconds
    QTest::addColumn<quint64>("least");
    QTest::addColumn<quint64>("most");
    // Two chunks every millisecond: twice 512 MiB/s × 1 ms is the floor.
    QTest::newRow("loopback") << 2 << kMillisecond << ReadPacing::floorBytes << ReadPacing::floorBytes;
    // 2 MiB per 20 ms is 100 MiB/s; twice bandwidth × delay is 4 MiB, the next step up.
    QTest::newRow("20 ms, 2 MiB in flight") << 8 << 20 * kMillisecond << quint64(4 << 20) - kChunk
                                            << quint64(4 << 20) + kChunk;
    // 8 MiB per 100 ms: twice is 16 MiB, the bound.
    QTest::newRow("100 ms, 8 MiB in flight") << 32 << 100 * kMillisecond << ReadPacing::ceilingBytes
                                             << ReadPacing::ceilingBytes;
    // A link that could carry more with a window that already fills it is held at the bound.
    QTest::newRow("100 ms, 64 MiB in flight") << 256 << 100 * kMillisecond << ReadPacing::ceilingBytes
                                              << ReadPacing::ceilingBytes;
    // A reader that takes one chunk per 50 ms on a 20 ms link needs little: the floor.
    QTest::newRow("slow reader") << 1 << 50 * kMillisecond << ReadPacing::floorBytes << ReadPacing::floorBytes;
}

void ReadPacingTest::followsBandwidthTimesDelay()
{
    QFETCH(int, inFlight);
    QFETCH(qint64, roundTrip);
    QFETCH(quint64, least);
    QFETCH(quint64, most);
    ReadPacing pacing;
    QCOMPARE(pacing.bytesInFlight(), ReadPacing::floorBytes); // nothing measured yet

    steadyReads(pacing, inFlight, roundTrip, 4);
    QVERIFY2(pacing.bytesInFlight() >= least && pacing.bytesInFlight() <= most,
             qPrintable(QString::number(pacing.bytesInFlight())));
}

// A fast spell is forgotten within two periods of slower reading, and the window shrinks with the rate.
void ReadPacingTest::oldRatesAgeOut()
{
    ReadPacing pacing;
    qint64 now = steadyReads(pacing, 32, 100 * kMillisecond, 4);
    QCOMPARE(pacing.bytesInFlight(), ReadPacing::ceilingBytes);
    now = steadyReads(pacing, 2, 100 * kMillisecond, 50, now);
    QCOMPARE(pacing.bytesInFlight(), ReadPacing::floorBytes);
}

QTEST_GUILESS_MAIN(ReadPacingTest)
#include "read_pacing_test.moc"
