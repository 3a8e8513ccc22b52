#pragma once

#include "app/viewers/common/viewer_screen.h"
#include "app/viewers/text/decoded_text.h"
#include "app/viewers/text/text_find.h"
#include "app/viewers/text/text_row_model.h"

#include <memory>

// The read-only preview of a remote text file: the whole file read, decoded as UTF-8 and shown in rows that the
// view lays out only while in sight. The selection is one range over the whole text, so that copying takes
// exactly the selected characters however many rows they span.
class TextViewerScreen : public ViewerScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the browser for a file")
    Q_PROPERTY(TextRowModel *rows READ rows CONSTANT)
    Q_PROPERTY(TextFind *find READ find CONSTANT)
    Q_PROPERTY(qint64 textLength READ textLength NOTIFY statusChanged)
    Q_PROPERTY(qint64 selectionAnchor READ selectionAnchor NOTIFY selectionChanged)
    Q_PROPERTY(qint64 selectionStart READ selectionStart NOTIFY selectionChanged)
    Q_PROPERTY(qint64 selectionEnd READ selectionEnd NOTIFY selectionChanged)

public:
    // Files listed larger than this are not read.
    static constexpr qint64 sizeLimit = 25 * 1024 * 1024;

    TextViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name, qint64 size,
                     QObject *parent = nullptr);

    TextRowModel *rows() { return &m_rows; }
    TextFind *find() { return &m_find; }
    qint64 textLength() const { return m_text ? m_text->text.size() : 0; }
    qint64 selectionAnchor() const { return m_anchor; }
    qint64 selectionStart() const { return std::min(m_anchor, m_cursor); }
    qint64 selectionEnd() const { return std::max(m_anchor, m_cursor); }
    // The end of the selection that moves: where a keyboard caret would be.
    qint64 selectionCursor() const { return m_cursor; }

    // Selects from anchor to cursor, each clamped to the text.
    Q_INVOKABLE void select(qint64 anchor, qint64 cursor);
    Q_INVOKABLE void selectAll();
    // Puts the selected characters on the clipboard; nothing happens when none are selected.
    Q_INVOKABLE void copy() const;
    // The row holding the offset.
    Q_INVOKABLE int rowOf(qint64 offset) const;

    // The decoded text, for what reads it from outside the view.
    QString text() const { return m_text ? m_text->text : QString(); }
    // The text with its rows; none until loaded.
    std::shared_ptr<const DecodedText> decodedText() const { return m_text; }

signals:
    void selectionChanged();
    // The view scrolls so that the characters from..to of that row are in sight.
    void revealRequested(int row, qint64 from, qint64 to);

private:
    static QCoro::Task<std::shared_ptr<const DecodedText>> _load(std::shared_ptr<SftpBrowserService> service,
                                                                QString path, qint64 size,
                                                                std::function<void(qint64, qint64)> progress);
    static QString _describeError(const std::exception_ptr &failure);
    void showText(std::shared_ptr<const DecodedText> text);
    void selectMatch(qint64 start, qint64 length);

    std::shared_ptr<const DecodedText> m_text;
    TextRowModel m_rows;
    TextFind m_find;
    qint64 m_anchor = 0;
    qint64 m_cursor = 0;
};
