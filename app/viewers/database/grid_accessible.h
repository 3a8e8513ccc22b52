#pragma once

// The accessible of the database viewer's grid: a table that a screen reader can walk cell by cell, with its
// row and column counts and each column's header, as it would a spreadsheet. Qt Quick 6.4 presents a table
// view as an empty table.
//
// The grid takes it by declaring the property "accessibleTable" (see quick_item_accessible.h); the cells are
// those of the grid's model.
namespace database_viewer {

// Makes every such grid whose accessible is created from now on use this one. Call before the first viewer is
// shown; calling it again does nothing.
void installGridAccessibility();

} // namespace database_viewer
