#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// Hands a downloaded file to the device's save side, which asks the user where it goes: true once saved, false
// when the user cancelled. A failure of the save side reaches the caller unchanged.
QCoro::Task<bool> saveToDevice(QString name, QByteArray bytes);

// The same for a file already on the device (a download's temporary file), which is moved or copied to the place
// the user chose; it is gone afterwards, whatever the outcome.
QCoro::Task<bool> saveFileToDevice(QString name, QString localPath);
