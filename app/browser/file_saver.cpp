/*
 * Passes a download, held as bytes or as a local file, to the save dialog and returns its answer;
 * exceptions travel through co_await.
 */
#include "app/browser/file_saver.h"

#include "native/save_dialog.h"

QCoro::Task<bool> saveToDevice(QString name, QByteArray bytes)
{
    const bool saved = co_await saveWithDialog(std::move(name), std::move(bytes));
    co_return saved;
}

QCoro::Task<bool> saveFileToDevice(QString name, QString localPath)
{
    const bool saved = co_await saveFileWithDialog(std::move(name), std::move(localPath));
    co_return saved;
}
