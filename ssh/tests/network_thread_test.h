#pragma once

#include <QObject>

class TestNetworkThread : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void awaitForOutcomes_data();
    void awaitForOutcomes();
    void startRunsWorkOnNetworkThread();
    void callOnRunsOnContextThread_data();
    void callOnRunsOnContextThread();
    void callOnGoneContextThrows();
    void runsAgainAfterShutdown();
};
