#pragma once

#include <QObject>
#include <QQuickTextDocument>
#include <QtQmlIntegration>

// Line height for a TextEdit, which, unlike Text, has no property for it.
class LineSpacing : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Every line of the document is `factor` times as high as its font makes it.
    Q_INVOKABLE static void apply(QQuickTextDocument *document, qreal factor);
};
