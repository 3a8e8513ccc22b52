/*
 * Loads a remote file as decoded text and keeps one selection over all of it. The constructor
 * starts the load; its result reaches showText, which hands the same shared text to the row model
 * and the find. A match chosen there comes back through selectMatch, which selects it and asks the
 * view to reveal its row. Selection and matches are offsets into the whole text, and only the
 * reveal request is relative to a row.
 */
#include "app/viewers/text/text_viewer_screen.h"

#include "app/remote/remote_errors.h"
#include "app/remote/sftp_browser_service.h"
#include "app/viewers/common/limited_read.h"
#include "app/viewers/common/viewer_errors.h"

#include <QCoro/QCoroFuture>
#include <QClipboard>
#include <QtConcurrent/QtConcurrentRun>
#include <QGuiApplication>

TextViewerScreen::TextViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name,
                                   qint64 size, QObject *parent)
    : ViewerScreen(std::move(service), std::move(path), std::move(name), size, parent)
{
    connect(&m_find, &TextFind::chosen, this, &TextViewerScreen::selectMatch);
    settle<std::shared_ptr<const DecodedText>>(
        _load(this->service(), this->path(), this->size(), readProgressReporter()),
        [this](std::shared_ptr<const DecodedText> text) { showText(std::move(text)); }, &_describeError);
}

// Static and given its arguments by value, so the coroutine's frame holds what it needs across
// suspensions without reading the screen's members.
QCoro::Task<std::shared_ptr<const DecodedText>> TextViewerScreen::_load(std::shared_ptr<SftpBrowserService> service,
                                                                       QString path, qint64 size,
                                                                       std::function<void(qint64, qint64)> progress)
{
    const QString tooLarge = QStringLiteral("Archivo muy grande para previsualizar (");
    QByteArray bytes = co_await readWithinLimit(std::move(service), std::move(path), size, sizeLimit, tooLarge,
                                                std::move(progress));
    // Decoding and splitting 25 MiB takes longer than a few frames.
    const auto decode = [bytes = std::move(bytes)] { return std::make_shared<const DecodedText>(decodeText(bytes)); };
    co_return co_await QtConcurrent::run(decode);
}

QString TextViewerScreen::_describeError(const std::exception_ptr &failure)
{
    return describeFailure(failure, QStringLiteral("No se pudo leer el archivo: "));
}

void TextViewerScreen::showText(std::shared_ptr<const DecodedText> text)
{
    m_text = std::move(text);
    // m_text is set before the search starts, because a match found later leads to selectMatch,
    // which reads the rows from it.
    m_rows.show(m_text);
    m_find.search(m_text);
}

void TextViewerScreen::select(qint64 anchor, qint64 cursor)
{
    // Before a text is loaded the length is 0, so both ends become 0.
    const qint64 anchorIn = std::clamp<qint64>(anchor, 0, textLength());
    const qint64 cursorIn = std::clamp<qint64>(cursor, 0, textLength());
    if (anchorIn == m_anchor && cursorIn == m_cursor)
        return;
    m_anchor = anchorIn;
    m_cursor = cursorIn;
    emit selectionChanged();
}

void TextViewerScreen::selectAll()
{
    select(0, textLength());
}

void TextViewerScreen::copy() const
{
    // A non-empty range also means that m_text is set, since select clamps to 0 without a text.
    if (selectionEnd() > selectionStart())
        QGuiApplication::clipboard()->setText(m_text->text.sliced(selectionStart(), selectionEnd() - selectionStart()));
}

int TextViewerScreen::rowOf(qint64 offset) const
{
    return m_text ? int(rowAt(m_text->rows, offset)) : 0;
}

void TextViewerScreen::selectMatch(qint64 start, qint64 length)
{
    select(start, start + length);
    const int row = rowOf(start);
    // For a row starting at 100, a match at 105 of length 3 is revealed as 5 to 8. The search
    // ignores rows, so the end can lie past this row's last character.
    const qint64 rowStart = m_text->rows.at(row).start;
    emit revealRequested(row, start - rowStart, start + length - rowStart);
}
