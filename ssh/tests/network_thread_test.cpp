#include "network_thread_test.h"

#include "ssh/network_thread.h"
#include "await_task.h"

#include <QCoroFuture>
#include <QTest>

using namespace std::chrono_literals;

enum class WorkEnd { Value, Failure, AfterGate };
Q_DECLARE_METATYPE(WorkEnd)

namespace {

QCoro::Task<int> work(WorkEnd end, QFuture<void> gate)
{
    if (end == WorkEnd::Failure)
        throw std::runtime_error("boom");
    if (end == WorkEnd::AfterGate)
        co_await gate;
    co_return 42;
}

QCoro::Task<QThread *> currentThreadOrThrow(bool fail)
{
    if (fail)
        throw std::runtime_error("refused on purpose");
    co_return QThread::currentThread();
}

// Asks, from the network thread, for work on the thread of context.
QCoro::Task<QThread *> askThreadOf(QObject *context, bool fail)
{
    const auto ask = [fail] { return currentThreadOrThrow(fail); };
    QThread *answered = co_await callOn(context, ask);
    co_return answered;
}

QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return QString::fromUtf8(caught.what());
    }
}

} // namespace

void TestNetworkThread::cleanupTestCase()
{
    NetworkThread::shutdown();
}

void TestNetworkThread::awaitForOutcomes_data()
{
    QTest::addColumn<WorkEnd>("end");
    QTest::addColumn<std::optional<int>>("value");
    QTest::addColumn<QString>("error");

    QTest::newRow("result") << WorkEnd::Value << std::optional<int>(42) << QString();
    QTest::newRow("exception") << WorkEnd::Failure << std::optional<int>() << "boom";
    QTest::newRow("time-out") << WorkEnd::AfterGate << std::optional<int>() << QString();
}

void TestNetworkThread::awaitForOutcomes()
{
    QFETCH(WorkEnd, end);
    QFETCH(std::optional<int>, value);
    QFETCH(QString, error);

    QPromise<void> gate;
    gate.start();
    QFuture<int> future = NetworkThread::start([end, opened = gate.future()] { return work(end, opened); });
    const auto outcome = testing::outcomeOf(awaitFor(future, 200ms));
    gate.finish();
    QVERIFY(outcome.finished());
    QCOMPARE(outcome.error ? messageOf(outcome.error) : QString(), error);
    if (!error.isEmpty())
        return;
    QCOMPARE(*outcome.value, value);
}

void TestNetworkThread::startRunsWorkOnNetworkThread()
{
    QFuture<QThread *> fromTask =
        NetworkThread::start([]() -> QCoro::Task<QThread *> { co_return QThread::currentThread(); });
    QFuture<QThread *> fromFunction = NetworkThread::start([] { return QThread::currentThread(); });
    QFuture<void> withoutResult = NetworkThread::start([] {});

    QCOMPARE(*testing::outcomeOf(awaitFor(fromTask, 10s)).value, std::optional(NetworkThread::instance().thread()));
    QCOMPARE(*testing::outcomeOf(awaitFor(fromFunction, 10s)).value, std::optional(NetworkThread::instance().thread()));
    QVERIFY(testing::outcomeOf(awaitFor(withoutResult, 10s)).value->has_value());
    QVERIFY(NetworkThread::instance().thread() != QThread::currentThread());
}

void TestNetworkThread::callOnRunsOnContextThread_data()
{
    QTest::addColumn<bool>("fail");
    QTest::newRow("result") << false;
    QTest::newRow("exception") << true;
}

void TestNetworkThread::callOnRunsOnContextThread()
{
    QFETCH(bool, fail);

    QObject here;
    QFuture<QThread *> asked = NetworkThread::start([context = &here, fail] { return askThreadOf(context, fail); });
    const auto outcome = testing::outcomeOf(awaitFor(asked, 10s));
    QVERIFY(outcome.finished());
    if (fail) {
        QCOMPARE(messageOf(outcome.error), QStringLiteral("refused on purpose"));
        return;
    }
    QVERIFY(!outcome.error);
    QCOMPARE(**outcome.value, QThread::currentThread());
}

void TestNetworkThread::callOnGoneContextThrows()
{
    auto *target = new QObject;
    QCoro::Task<int> call = callOn(target, [] { return 1; });
    delete target;
    const auto outcome = testing::outcomeOf(std::move(call), 10s);
    QVERIFY(outcome.finished());
    QVERIFY(outcome.errorAs<WorkDropped>());
}

void TestNetworkThread::runsAgainAfterShutdown()
{
    NetworkThread::shutdown();
    QFuture<int> future = NetworkThread::start([] { return 7; });
    QCOMPARE(*testing::outcomeOf(awaitFor(future, 10s)).value, std::optional(7));
    QVERIFY(NetworkThread::instance().thread()->isRunning());
}
