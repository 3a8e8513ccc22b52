#pragma once

#include <QFont>
#include <QObject>
#include <QtQmlIntegration>

// The app's fonts beyond the style's own.
class Fonts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The platform's fixed-pitch font at that size in pixels: a family named "monospace" exists only where
    // fontconfig aliases it, and Windows falls back to a proportional font for it.
    Q_INVOKABLE static QFont fixedPitch(int pixelSize);
};
