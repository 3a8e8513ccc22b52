#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>

// The most pixels a picture may have to be shown: 2^27 (134,217,728, e.g. 16384 × 8192), 512 MiB once decoded at
// four bytes a pixel. A file of a few kilobytes can declare, or really hold, a picture of billions of pixels.
inline constexpr qint64 maxPicturePixels = qint64(1) << 27;

// The picture in the bytes (any format Qt's image readers know), turned upright as its EXIF orientation says and
// held in a 32-bit format that the scene graph draws without converting. A null image when the bytes are no
// picture, or one with more than maxPicturePixels.
QImage decodePicture(const QByteArray &bytes);

// The longest edge of a picture's preview: one texture every graphics card takes, and as sharp as a fitted
// picture shows on most screens.
inline constexpr int previewEdge = 2048;

// A decoded picture and the same picture no larger than previewEdge either way (the picture itself when it is
// that small). The window shows the preview until the zoom asks for more detail: uploading, and mipmapping,
// tens of megapixels at once stalls the window, most of all where the graphics card is the processor.
struct DecodedPicture
{
    QImage full;
    QImage preview;
};

// The picture scaled down smoothly to fit previewEdge.
QImage previewOf(const QImage &picture);

// decodePicture and its preview on a worker thread, so that the window keeps painting meanwhile.
QCoro::Task<DecodedPicture> decodePictureInBackground(QByteArray bytes);
