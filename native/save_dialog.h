#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// Asks the user where to save a file, suggesting `name` (made safe for Windows), and writes the bytes there.
// True once written, false when the user cancelled; throws FileWriteError when the write failed. The dialog opens
// in the folder of the last save, or in Downloads.
QCoro::Task<bool> saveWithDialog(QString name, QByteArray bytes);

// The same for a file already on the device (a download waiting in a temporary folder): the file at `source` is
// moved or copied to the chosen place (see placeFile), and is gone afterwards whatever the outcome: saved,
// cancelled or failed.
QCoro::Task<bool> saveFileWithDialog(QString name, QString source);
