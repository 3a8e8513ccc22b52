#include "cache/local_cache.h"
#include "crash_sequence.h"

#include "await_task.h"
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// A writer killed with SIGKILL at any moment leaves the old complete file or the new complete one, never a
// partial one: after each kill the file loads, with the strict loader, as exactly one state of the sequence.
class CrashTest : public QObject
{
    Q_OBJECT

private:
    // A process killed with SIGKILL never reaches the leak check at its exit, so the writer is spared the slow
    // allocation stacks that leak checking needs; this test itself is still checked when it ends.
    static QProcessEnvironment environmentForKilledWriter()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        return environment;
    }

    // The last round the writer reported as saved before it died.
    static qint64 lastReportedRound(const QByteArray &output)
    {
        qint64 round = 0;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("saved "))
                round = line.mid(6).toLongLong();
        }
        return round;
    }

    // Runs the writer on the folder until the kill, at a moment of one of two kinds: right after the writer's
    // k-th change to the folder or the file (a writer that showed a half-written file would be caught there),
    // or after a random delay (spread over encoding, writing, syncing and renaming). Nothing waits on the
    // delay for a condition: any moment must pass. Gives the writer's output, or nothing when it ended
    // by itself.
    static std::optional<QByteArray> runUntilKilled(const QString &directory, bool onChange, QRandomGenerator &random)
    {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.setProcessEnvironment(environmentForKilledWriter());
        writer.start(QStringLiteral(CACHE_CRASH_WRITER), {directory});
        // Once a save of this run has finished, the writer is in its loop of saves.
        if (!writer.waitForStarted() || !writer.waitForReadyRead(-1))
            return std::nullopt;

        bool killed = false;
        const auto kill = [&writer, &killed] {
            killed = true;
            writer.kill();
        };
        QFileSystemWatcher watcher({directory, directory + QStringLiteral("/browse_cache.json")});
        int changesLeft = 1 + int(random.bounded(3));
        const auto countChange = [&changesLeft, &kill] {
            if (--changesLeft == 0)
                kill();
        };
        if (onChange) {
            connect(&watcher, &QFileSystemWatcher::fileChanged, &writer, countChange);
            connect(&watcher, &QFileSystemWatcher::directoryChanged, &writer, countChange);
        } else {
            QTimer::singleShot(int(random.bounded(60)), &writer, kill);
        }
        QEventLoop untilFinished;
        connect(&writer, &QProcess::finished, &untilFinished, &QEventLoop::quit);
        untilFinished.exec();
        if (!killed)
            return std::nullopt;
        return writer.readAllStandardOutput();
    }

private slots:
    void killedWriterLeavesCompleteFile()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        QRandomGenerator random(seed);
        QTemporaryDir directory;
        qint64 previousRound = 0;
        for (int kill = 0; kill < 12; ++kill) {
            const std::optional<QByteArray> output = runUntilKilled(directory.path(), kill % 2 == 0, random);
            QVERIFY2(output, "the writer did not start, or ended by itself");
            const qint64 reported = lastReportedRound(*output);

            const std::shared_ptr<LocalCache> cache = testing::await(LocalCache::load(directory.path()));
            const std::optional<QList<CachedEntry>> rows = cache->listing(crashSequence::listingKey());
            QVERIFY2(rows, "the file did not load as a cache");
            const qint64 round = crashSequence::roundOfRows(*rows);
            QVERIFY2(*rows == crashSequence::rowsOfRound(round), qPrintable(QStringLiteral("round %1").arg(round)));
            // What was reported saved is on disk; at most the save under way when the kill came is there too.
            QVERIFY2(round >= reported && round <= reported + 1,
                     qPrintable(QStringLiteral("round %1 on disk, %2 reported").arg(round).arg(reported)));
            QVERIFY(round > previousRound);
            for (const auto &[key, bytes] : crashSequence::fixedTotals())
                QCOMPARE(cache->folderSize(key), std::optional(bytes));
            previousRound = round;
        }
    }
};

QTEST_GUILESS_MAIN(CrashTest)
#include "crash_test.moc"
