#pragma once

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

// How a task ended: its value, or the exception it threw.
template<typename T>
struct Outcome
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;

    bool finished() const { return value.has_value() || error != nullptr; }
    bool succeeded() const { return value.has_value(); }
    // A readable account of a failure, for test messages.
    QString failureText() const;
};

// The failure of type E the task ended with, or nullopt if it ended otherwise.
template<typename E, typename T>
std::optional<E> failureOf(const Outcome<T> &outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const E &error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

QString describeException(const std::exception_ptr &error);

template<typename T>
QString Outcome<T>::failureText() const
{
    if (!finished())
        return QStringLiteral("the task did not finish");
    return error ? describeException(error) : QStringLiteral("no failure");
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

// Runs one task to its end (or to the safety limit) in a nested event loop.
template<typename T>
Outcome<T> runTask(QCoro::Task<T> task)
{
    TaskGroup group;
    auto outcome = group.start(std::move(task));
    group.wait();
    return *outcome;
}

// Runs a task inside a test function and fails the test with the task's failure.
#define AWAIT_VALUE(variable, task)                                                                               \
    auto variable##Outcome = runTask(task);                                                                        \
    QVERIFY2(variable##Outcome.succeeded(), qPrintable(variable##Outcome.failureText()));                          \
    auto variable = std::move(*variable##Outcome.value)

#define AWAIT_DONE(task)                                                                                          \
    do {                                                                                                           \
        const auto outcome = runTask(task);                                                                        \
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.failureText()));                                          \
    } while (false)
