#pragma once

#include <QByteArray>
#include <QFuture>
#include <QStringList>

#include <exception>
#include <memory>

struct TableData;
struct TemporaryDatabase;

// How opening ended: the table names, or the failure.
struct OpenedTables
{
    QStringList tables;
    std::exception_ptr failure;
};

// How reading one table ended: its rows, or the failure.
struct TableRead
{
    std::shared_ptr<const TableData> data;
    std::exception_ptr failure;
};

// On a worker thread, so that reading a table of large values leaves the window responsive.
QFuture<TableRead> readTableOffThread(std::shared_ptr<TemporaryDatabase> database, QString table);

// On a worker thread, so that a long script leaves the window responsive: puts the bytes into the database's
// temporary file (a copy opened read-only, or a script run into a new database), then lists the user tables.
// Fails with "No se encontraron tablas" when there are none.
QFuture<OpenedTables> openOffThread(std::shared_ptr<TemporaryDatabase> database, QByteArray bytes);
