#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class SftpBrowserService;

// A viewer's whole-file read under its size limit. The listed size is checked first, and nothing is sent to the
// server when it is above `limit`; the size the server reports once the file is open is checked too, so a file
// listed without a size, listed smaller than it is, or grown since, is never held beyond `limit` bytes. Either
// refusal is a PlainMessageError with the viewer's text: tooLargePrefix + the size in MiB + " MB)". `progress`
// is told how far the read has come, as SftpBrowserService::readBytes tells it.
QCoro::Task<QByteArray> readWithinLimit(std::shared_ptr<SftpBrowserService> service, QString path, qint64 listedSize,
                                        qint64 limit, QString tooLargePrefix,
                                        std::function<void(qint64 received, qint64 total)> progress = {});
