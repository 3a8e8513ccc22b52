// Stores connection settings in the app's secure store, as the settings form would. For scripts that prepare a
// throwaway keyring (scripts/run.sh with the demo server); never run against a user's own keyring by a script.
//
//     orvik-store-settings < settings      (five lines: host, port, user name, password, start folder)
//
// The values come on standard input so that the password never shows in a process list.
#include "app/config/config.h"
#include "securestore/secure_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTextStream>

#include <cstdio>

namespace {

QCoro::Task<int> storeSettings(FilesConfig config)
{
    try {
        co_await config.save(SecureStore::app());
        co_return 0;
    } catch (const SecureStoreError &error) {
        std::fprintf(stderr, "could not store the settings: %s\n", qPrintable(error.message()));
        co_return 1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream input(stdin);
    QStringList lines;
    for (int i = 0; i < 5; ++i)
        lines.append(input.readLine());
    const std::optional<qint64> port = readInteger(lines[1]);
    if (lines[0].isEmpty() || !port) {
        std::fprintf(stderr, "expected five lines: host, port, user name, password, start folder\n");
        return 2;
    }
    return QCoro::waitFor(storeSettings(FilesConfig(lines[0], *port, lines[2], lines[3], lines[4])));
}
