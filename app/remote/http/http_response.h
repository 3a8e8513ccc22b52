#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

using HttpFields = QList<std::pair<QByteArray, QByteArray>>;

// The status line and the fields of a response, ended by the blank line.
QByteArray responseHead(int status, const HttpFields &fields);

// A response without a body that ends the connection: what every refused request gets.
QByteArray refusalHead(int status);
