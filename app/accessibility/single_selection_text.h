#pragma once

#include <QAccessibleTextInterface>

#include <utility>

// The selection half of a text interface for a text with at most one selection, whose cursor sits at one of its
// ends (a text field, the text viewer): what assistive technology asks of selections, answered through the
// selected range and one way to select.
class SingleSelectionText : public QAccessibleTextInterface
{
public:
    void selection(int index, int *start, int *end) const override;
    int selectionCount() const override;
    void addSelection(int start, int end) override { select(start, end); }
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;

protected:
    // The selected range; its start equals its end when nothing is selected.
    virtual std::pair<int, int> selectedRange() const = 0;
    virtual void select(int start, int end) = 0;
};
