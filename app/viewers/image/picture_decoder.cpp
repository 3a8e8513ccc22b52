/*
 * Turns encoded bytes into a bounded picture in one of two 32-bit formats, plus a preview. Size is
 * checked before decoding, from what the header declares, and again on the result. A failure
 * travels as a null image all the way to the awaiting caller.
 */
#include "app/viewers/image/picture_decoder.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Readers decode 16-bit channels into eight bytes a pixel before the picture is brought down to four.
constexpr qint64 deepestBytesPerPixel = 8;
// 2^27 pixels × 8 bytes = 2^30 bytes, so the limit is 1024 MiB.
constexpr int allocationLimitMiB = int(maxPicturePixels * deepestBytesPerPixel / (1024 * 1024));

bool declaresTooManyPixels(const QImageReader &reader)
{
    const QSize declared = reader.size();
    // Widened before multiplying, since the product of two ints may overflow; an invalid size
    // means none was declared and passes.
    return declared.isValid() && qint64(declared.width()) * declared.height() > maxPicturePixels;
}

QImage toDrawableFormat(QImage image)
{
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

} // namespace

QImage decodePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The reader refuses pictures of unknown declared size that would need more memory than the cap allows.
    reader.setAllocationLimit(allocationLimitMiB);
    if (declaresTooManyPixels(reader))
        return {};
    QImage image = reader.read();
    // Needed for undeclared sizes: at four bytes a pixel the allocation limit alone admits 2^28
    // pixels, twice the cap.
    if (image.isNull() || qint64(image.width()) * image.height() > maxPicturePixels)
        return {};
    return toDrawableFormat(std::move(image));
}

QImage previewOf(const QImage &picture)
{
    if (picture.width() <= previewEdge && picture.height() <= previewEdge)
        return picture;
    return picture.scaled(previewEdge, previewEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QCoro::Task<DecodedPicture> decodePictureInBackground(QByteArray bytes)
{
    const auto decode = [](const QByteArray &encoded) {
        QImage full = decodePicture(encoded);
        QImage preview = previewOf(full);
        return DecodedPicture{std::move(full), std::move(preview)};
    };
    co_return co_await QtConcurrent::run(decode, std::move(bytes));
}
