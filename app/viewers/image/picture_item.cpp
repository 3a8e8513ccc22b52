#include "app/viewers/image/picture_item.h"

#include <QQuickWindow>
#include <QSGImageNode>

#include <memory>

namespace {

// A tile reads the picture's own pixels in place: the picture stays alive as long as a tile refers to it, even
// once the item has let go of it, since the scene graph may still upload the tile.
QImage tileOf(const QImage &picture, const QRect &rect)
{
    auto keeper = std::make_unique<QImage>(picture);
    const uchar *first = keeper->constBits() + rect.y() * keeper->bytesPerLine()
                         + rect.x() * (keeper->depth() / 8);
    const qsizetype stride = keeper->bytesPerLine();
    const QImage::Format format = keeper->format();
    return QImage(first, rect.width(), rect.height(), stride, format,
                  [](void *info) { delete static_cast<QImage *>(info); }, keeper.release());
}

QList<QRect> tileRects(QSize size, int edge)
{
    QList<QRect> rects;
    for (int y = 0; y < size.height(); y += edge) {
        for (int x = 0; x < size.width(); x += edge)
            rects.append(QRect(x, y, std::min(edge, size.width() - x), std::min(edge, size.height() - y)));
    }
    return rects;
}

} // namespace

PictureItem::PictureItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void PictureItem::setImage(const QImage &image)
{
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    m_imageChanged = true;
    update();
    emit imageChanged();
}

void PictureItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *PictureItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QSGNode *root = oldNode ? oldNode : new QSGNode;
    if (m_imageChanged) {
        while (QSGNode *tile = root->firstChild())
            delete tile; // a node leaves its parent when deleted
        addTiles(root);
        m_imageChanged = false;
    }
    placeTiles(root);
    return root;
}

void PictureItem::addTiles(QSGNode *parent)
{
    if (m_image.isNull())
        return;
    for (const QRect &rect : tileRects(m_image.size(), tileEdge)) {
        QSGImageNode *tile = window()->createImageNode();
        tile->setTexture(window()->createTextureFromImage(tileOf(m_image, rect)));
        tile->setOwnsTexture(true);
        tile->setFiltering(QSGTexture::Linear);
        tile->setMipmapFiltering(QSGTexture::Linear);
        tile->setFlag(QSGNode::OwnedByParent);
        parent->appendChildNode(tile);
    }
}

// Tiles follow the picture's layout, scaled to the item's size.
void PictureItem::placeTiles(QSGNode *parent) const
{
    if (m_image.isNull())
        return;
    const qreal sx = width() / m_image.width();
    const qreal sy = height() / m_image.height();
    const QList<QRect> rects = tileRects(m_image.size(), tileEdge);
    int i = 0;
    for (QSGNode *node = parent->firstChild(); node && i < rects.size(); node = node->nextSibling(), ++i) {
        const QRect &r = rects[i];
        static_cast<QSGImageNode *>(node)->setRect(QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy));
    }
}
