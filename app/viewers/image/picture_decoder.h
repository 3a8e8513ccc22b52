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

// decodePicture on a worker thread, so that the window keeps painting while a large picture decodes.
QCoro::Task<QImage> decodePictureInBackground(QByteArray bytes);
