#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Asks the user for a private key file in the platform's file dialog, which opens in the user's ".ssh" folder when
// there is one, in the home folder otherwise. The chosen file's path, or nothing when the user cancelled.
QCoro::Task<std::optional<QString>> chooseKeyFile();
