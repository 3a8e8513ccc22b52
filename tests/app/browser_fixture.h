#pragma once

#include "app_harness.h"
#include "service_fixture.h"

#include "app/browser/browser_screen.h"
#include "cache/cached_entry.h"

#include <QSignalSpy>
#include <QStringList>

#include <memory>

// The real app window browsing a real test server: the settings in a keychain service of their own, the cache
// in the app's own place, which each test function gets afresh (see useFreshCacheFolder).

// The app data folder, and with it the cache file, is a new one from now on.
void useFreshCacheFolder();

// The service's wait per attempt in the tests that move tens or hundreds of MiB through it: far above what the
// transfer takes alone, so that a sanitizer build beside other tests on a loaded machine cannot time out.
inline constexpr std::chrono::seconds largeTransferTimeLimit{60};

// The app started over the settings, stored first as a user would have saved them; with the service's time
// limit when one is given, else the app's own.
std::unique_ptr<AppHarness> openApp(const FilesConfig &config,
                                    std::optional<std::chrono::milliseconds> serviceTimeLimit = {});

// The same, once the browser shows and its first refresh has ended; nothing when it did not get there.
std::unique_ptr<AppHarness> openBrowser(const FilesConfig &config,
                                        std::optional<std::chrono::milliseconds> serviceTimeLimit = {});

// The cache key of a folder on the server, as the browser forms it.
QString cacheKey(const TestSshServer &server, const QString &path);
// Writes to the cache that the next app will load.
void seedListing(const QString &key, const QList<CachedEntry> &rows);
void seedFolderSize(const QString &key, qint64 bytes);

// Runs the event loop until `done` holds, checking after each `signal` of `sender`; false when 30 seconds
// pass without one.
template<typename Object, typename Signal, typename Condition>
bool waitUntil(const Object *sender, Signal signal, Condition done)
{
    QSignalSpy spy(sender, signal);
    while (!done()) {
        if (!spy.wait(30000))
            return false;
    }
    return true;
}

// Until no refresh of the screen runs.
bool waitUntilIdle(BrowserScreen *screen);

// The names of the rows the screen holds, in order, read without building any row.
QStringList shownNames(BrowserScreen *screen);

// The row items the list has built and holds now.
QList<QQuickItem *> builtRows(AppHarness &app);

// The navigation stack and its depth.
QQuickItem *navigation(AppHarness &app);
int stackDepth(AppHarness &app);

// Evaluates a QML expression on the item, in the item's own context.
QVariant evaluateOn(QQuickItem *item, const QString &expression);

// Counts the refreshes a screen starts and notes what the window showed as each began. A refresh on an open
// connection may end before control returns to the test, so the test cannot look afterwards; QML takes a change
// of the screen before any other receiver of its signal, so the view is up to date when this looks.
class RefreshWatch : public QObject
{
public:
    RefreshWatch(AppHarness &app, BrowserScreen *screen, const QStringList &watched = {});

    int started() const { return m_started; }
    // Whether the item was shown, and its text, when the last refresh began.
    bool wasShown(const QString &objectName) const { return m_shown.value(objectName); }
    QString textWas(const QString &objectName) const { return m_texts.value(objectName); }

private:
    void onChanged();

    AppHarness &m_app;
    BrowserScreen *m_screen;
    QStringList m_watched;
    bool m_busy;
    int m_started = 0;
    QHash<QString, bool> m_shown;
    QHash<QString, QString> m_texts;
};

// Pushes an empty page onto the navigation stack, standing in for the file viewers that come later.
void pushStandInPage(AppHarness &app);

// How the app's window leaves the screen for a while.
enum class Away { Minimised, Hidden };

// The app's window goes away and comes back, as the platform reports it.
void leaveAndReturn(Away away = Away::Minimised);

// Another application's window takes the focus and gives it back (Alt+Tab): the app stays on screen.
void switchAwayAndBack();
