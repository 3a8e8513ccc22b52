/*
 * Takes the system's fixed-pitch font and sets its size in pixels.
 */
#include "app/theme/fonts.h"

#include <QFontDatabase>

QFont Fonts::fixedPitch(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}
