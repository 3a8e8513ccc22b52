/*
 * Presents the text rows item to screen readers as one read-only text without children. The
 * factory builds an interface for an object that declares the marker property, and the interface
 * takes text, selection and cursor from the screen held in that property. Boundary searches run on
 * a short stretch around the offset, and their results are shifted back to offsets in the whole
 * text. In the other direction, the screen's selection changes are sent out as accessibility
 * events.
 */
#include "app/viewers/text/text_accessible.h"

#include "app/accessibility/quick_item_accessible.h"
#include "app/accessibility/single_selection_text.h"
#include "app/viewers/text/text_viewer_screen.h"

#include <QPointer>
#include <QQuickItem>

namespace {

// The property does two jobs: declaring it makes the factory accept an item, and its value is the
// screen to read from.
const char *const marker = "accessibleText";

// A stretch of the text for Qt's own boundary search (characters, words, sentences, lines), which reads the
// whole of whatever text it is given each time: given the whole file, every step of a screen reader would copy
// megabytes.
class TextStretch : public QAccessibleTextInterface
{
public:
    explicit TextStretch(QString text)
        : m_text(std::move(text))
    {
    }

    QString text(int start, int end) const override { return m_text.mid(start, end - start); }
    int characterCount() const override { return int(m_text.size()); }
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = *end = 0;
        return {};
    }

private:
    QString m_text;
};

class TextRowsAccessible : public QuickItemAccessible, public SingleSelectionText
{
public:
    explicit TextRowsAccessible(QQuickItem *rows)
        : QuickItemAccessible(rows)
        , m_screenWatch(rows, marker, [this] { followScreen(); })
    {
        // Picks up a screen that is already bound at construction; the watch's callback runs the
        // same function.
        followScreen();
    }

    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override
    {
        QAccessible::State state = itemState();
        state.focusable = true;
        // The role alone would suggest that the text can be edited; this flag says it cannot.
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return accessibility::attachedText(item(), "name");
        case QAccessible::Description:
            return accessibility::attachedText(item(), "description");
        case QAccessible::Value:
            return wholeText();
        default:
            return {};
        }
    }
    // The rows are drawings of this one text, not parts of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with several base classes the text interface may lie at another
        // address than this object, and a void pointer cannot be adjusted later.
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
    }

    int cursorPosition() const override { return m_screen ? int(m_screen->selectionCursor()) : 0; }
    // An empty selection at the position is how the cursor is moved.
    void setCursorPosition(int position) override { select(position, position); }
    QString text(int start, int end) const override
    {
        const QString whole = wholeText();
        const qsizetype from = std::clamp<qsizetype>(start, 0, whole.size());
        // The end is clamped to no less than the start, so a reversed range gives an empty text:
        // in ten characters, (8, 2) becomes 8 to 8, and (-3, 4) becomes 0 to 4.
        const qsizetype to = std::clamp<qsizetype>(end, from, whole.size());
        return whole.sliced(from, to - from);
    }
    int characterCount() const override { return m_screen ? int(m_screen->textLength()) : 0; }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return inStretch(offset, type, start, end, &QAccessibleTextInterface::textBeforeOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return inStretch(offset, type, start, end, &QAccessibleTextInterface::textAfterOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return inStretch(offset, type, start, end, &QAccessibleTextInterface::textAtOffset);
    }
    // Rows are laid out only while in sight: no geometry per character, as Qt Quick's own text fields.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int start, int end) override
    {
        const std::shared_ptr<const DecodedText> decoded = decodedText();
        if (!decoded || start < 0 || start > end)
            return;
        const qsizetype row = rowAt(decoded->rows, start);
        const qsizetype rowStart = decoded->rows.at(row).start;
        const qsizetype rowLength = decoded->rows.at(row).length;
        // Only the row holding the start is revealed, so the end is cut to that row: with a row at
        // 100 of length 40, the range 120 to 200 is sent as columns 20 to 40.
        emit m_screen->revealRequested(int(row), start - rowStart, std::min<qsizetype>(end - rowStart, rowLength));
    }
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        // The whole text is reported as a single run without attributes.
        return {};
    }

private:
    using BoundarySearch = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int *,
                                                                 int *) const;

    QString wholeText() const { return m_screen ? m_screen->text() : QString(); }
    std::shared_ptr<const DecodedText> decodedText() const
    {
        return m_screen ? m_screen->decodedText() : nullptr;
    }

    std::pair<int, int> selectedRange() const override
    {
        return m_screen ? std::pair{int(m_screen->selectionStart()), int(m_screen->selectionEnd())} : std::pair{0, 0};
    }
    void select(int start, int end) override
    {
        if (m_screen)
            m_screen->select(start, end);
    }

    // Qt's boundary search run on the offset's row and the rows on either side, which hold every character,
    // word, sentence and line that a step from the offset can reach.
    QString inStretch(int offset, QAccessible::TextBoundaryType type, int *start, int *end,
                      BoundarySearch search) const
    {
        // Holding this pointer keeps the text and its rows alive until the search is done.
        const std::shared_ptr<const DecodedText> decoded = decodedText();
        const int length = characterCount();
        // Without a boundary the whole text is wanted, which a stretch could not give; without
        // decoded text there are no rows to choose a stretch by.
        if (!decoded || type == QAccessible::NoBoundary) {
            const TextStretch whole(wholeText());
            return (whole.*search)(offset, type, start, end);
        }
        // -1 stands for the end of the text and must be resolved before the stretch's start is
        // subtracted, which would turn it into some other negative number.
        const int at = offset == -1 ? length : offset;
        const QList<TextRow> &rows = decoded->rows;
        // Clamped only to find a row; the search below still gets the unclamped offset, so one
        // past the text's end stays past the stretch's end.
        const qsizetype row = rowAt(rows, std::clamp(at, 0, length));
        const qsizetype first = std::max<qsizetype>(0, row - 1);
        const qsizetype afterLast = std::min<qsizetype>(rows.size(), row + 2);
        const qsizetype from = rows.at(first).start;
        // Ending at the next row's start, not at the last row's length, keeps line breaks in the
        // stretch. With rows starting at 0, 50, 120, 200 and 260, offset 130 lies in row 2, so the
        // stretch runs from 50 to 260 and is searched at 80; a start found at 70 is returned as
        // 120.
        const qsizetype to = afterLast < rows.size() ? rows.at(afterLast).start : length;
        const TextStretch stretch(decoded->text.sliced(from, to - from));
        const QString found = (stretch.*search)(at - int(from), type, start, end);
        // A negative result means that nothing was found and must not be shifted into a plausible
        // offset.
        if (*start >= 0)
            *start += int(from);
        if (*end >= 0)
            *end += int(from);
        return found;
    }

    // The screen shown, once QML has bound it, and the notifications of its selection.
    void followScreen()
    {
        // Null when the property is unset or holds another type, in which case the old screen is
        // let go below.
        auto *screen = qobject_cast<TextViewerScreen *>(item()->property(marker).value<QObject *>());
        if (screen == m_screen)
            return;
        if (m_screen)
            QObject::disconnect(m_selectionNotes);
        m_screen = screen;
        if (m_screen) {
            // The item is the connection's context and the lambda does not capture this object, so
            // a late signal cannot reach a destroyed interface.
            m_selectionNotes = QObject::connect(m_screen.data(), &TextViewerScreen::selectionChanged, item(),
                                                [rows = item(), screen = m_screen] { noteSelection(rows, screen); });
        }
    }

    static void noteSelection(QQuickItem *rows, const TextViewerScreen *screen)
    {
        QAccessibleTextSelectionEvent selection(rows, int(screen->selectionStart()), int(screen->selectionEnd()));
        // The cursor may be at either end of the selection, so it is set apart from the range.
        selection.setCursorPosition(int(screen->selectionCursor()));
        QAccessible::updateAccessibility(&selection);
        QAccessibleTextCursorEvent cursor(rows, int(screen->selectionCursor()));
        QAccessible::updateAccessibility(&cursor);
    }

    // Becomes null when the screen is destroyed; the methods then answer as for an empty text.
    QPointer<TextViewerScreen> m_screen;
    QMetaObject::Connection m_selectionNotes;
    // Declared last so that it is built after, and destroyed before, the members its callback
    // uses.
    PropertyWatch m_screenWatch;
};

QAccessibleInterface *textRowsFactory(const QString &, QObject *object)
{
    // Null leaves the object to the other installed factories.
    if (!accessibility::declares(object, marker))
        return nullptr;
    return new TextRowsAccessible(qobject_cast<QQuickItem *>(object));
}

} // namespace

// Must run before the item's interface is first asked for, because Qt caches the interface it gets
// then.
void textviewer::installAccessibility()
{
    QAccessible::installFactory(&textRowsFactory); // Qt ignores a factory it already has
}
