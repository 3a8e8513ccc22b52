#pragma once

#include "await_task.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

using testing::Outcome;

QString describeException(const std::exception_ptr &error);

// A readable account of how the task ended, for test messages.
template<typename T>
QString failureText(const Outcome<T> &outcome)
{
    if (!outcome.finished())
        return QStringLiteral("the task did not finish");
    return outcome.error ? describeException(outcome.error) : QStringLiteral("no failure");
}

// Tasks started together; wait() runs the event loop until all have ended, and finishOrder() tells in which
// order they did.
class TaskGroup : public QObject
{
    Q_OBJECT
public:
    template<typename T>
    std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task, const QString &label = {})
    {
        auto outcome = std::make_shared<Outcome<T>>();
        ++m_running;
        track(std::move(task), outcome, QPointer<TaskGroup>(this), label);
        return outcome;
    }

    // False if some task was still running when the safety limit ran out.
    bool wait(std::chrono::milliseconds limit = std::chrono::minutes(3));
    QStringList finishOrder() const { return m_finishOrder; }

signals:
    void taskFinished();

private:
    template<typename T>
    static QCoro::Task<> track(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome, QPointer<TaskGroup> group,
                               QString label)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                outcome->value.emplace();
            } else {
                outcome->value.emplace(co_await task);
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        if (group)
            group->recordFinished(label);
    }

    void recordFinished(const QString &label);

    int m_running = 0;
    QStringList m_finishOrder;
};

// Runs a task inside a test function and fails the test with the task's failure.
#define AWAIT_VALUE(variable, task)                                                                               \
    auto variable##Outcome = testing::outcomeOf(task);                                                             \
    QVERIFY2(variable##Outcome.succeeded(), qPrintable(failureText(variable##Outcome)));                           \
    auto variable = std::move(*variable##Outcome.value)

#define AWAIT_DONE(task)                                                                                          \
    do {                                                                                                           \
        const auto outcome = testing::outcomeOf(task);                                                             \
        QVERIFY2(outcome.succeeded(), qPrintable(failureText(outcome)));                                           \
    } while (false)
