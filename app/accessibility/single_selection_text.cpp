/*
 * Reports at most one selection, at index 0, from selectedRange() and turns removal and setting
 * into select(); other indexes read as 0, 0 and change nothing.
 */
#include "app/accessibility/single_selection_text.h"

void SingleSelectionText::selection(int index, int *start, int *end) const
{
    const auto [selectedStart, selectedEnd] = selectedRange();
    const bool exists = index == 0 && selectedEnd != selectedStart;
    *start = exists ? selectedStart : 0;
    *end = exists ? selectedEnd : 0;
}

int SingleSelectionText::selectionCount() const
{
    const auto [start, end] = selectedRange();
    return start != end ? 1 : 0;
}

void SingleSelectionText::removeSelection(int index)
{
    // An empty range at the cursor drops the selection without moving the cursor.
    if (index == 0)
        select(cursorPosition(), cursorPosition());
}

void SingleSelectionText::setSelection(int index, int start, int end)
{
    if (index == 0)
        select(start, end);
}
