#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQmlIntegration>

// Draws a decoded picture stretched over the item. The picture goes to the graphics card in tiles of at most
// 2048 × 2048 pixels, a size every graphics card takes, so that a picture wider or taller than the card's largest
// texture still shows in full detail when zoomed in. Tiles are mipmapped, so that a large picture shrunk to fit
// stays smooth.
class PictureItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

public:
    static constexpr int tileEdge = 2048;

    explicit PictureItem(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);

signals:
    void imageChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void addTiles(QSGNode *parent);
    void placeTiles(QSGNode *parent) const;

    QImage m_image;
    bool m_imageChanged = false;
};
