#pragma once

#include "app/viewers/database/table_reader.h"

#include <QString>

namespace database_viewer {

// How one value reads in the grid; NULL and BLOBs are muted so that they differ from text that reads the same.
struct CellText
{
    QString text;
    bool muted = false;

    friend bool operator==(const CellText &, const CellText &) = default;
};

CellText _cellText(const SqlValue &value);

// A REAL as the shortest text that reads back as the same number: plain from 1e-6 up to 1e21 with ".0" on
// whole numbers, otherwise with an exponent and its sign ("1e+21", "1e-7").
QString realText(double value);

} // namespace database_viewer
