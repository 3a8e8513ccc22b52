#include "app/viewers/text/line_spacing.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

void LineSpacing::apply(QQuickTextDocument *document, qreal factor)
{
    if (!document || !document->textDocument())
        return;
    QTextDocument *text = document->textDocument();
    // Setting a format lays the document out again even when nothing changes; a change of the text resets the
    // format of every block, the last one included.
    const QTextBlockFormat last = text->lastBlock().blockFormat();
    if (last.lineHeightType() == QTextBlockFormat::ProportionalHeight && qFuzzyCompare(last.lineHeight(), factor * 100))
        return;
    QTextBlockFormat format;
    format.setLineHeight(factor * 100, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(text);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}
