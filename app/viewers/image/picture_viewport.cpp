#include "app/viewers/image/picture_viewport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal toggledZoom = 2;

// A tiny difference left by repeated products must not count as zoomed.
bool sameZoom(qreal a, qreal b)
{
    return std::abs(a - b) < 1e-9;
}

} // namespace

PictureViewport::PictureViewport(QObject *parent)
    : QObject(parent)
{
}

void PictureViewport::setViewSize(QSizeF size)
{
    if (size == m_view)
        return;
    m_view = size;
    emit viewChanged();
    place(m_zoom, m_pan);
}

void PictureViewport::setPictureSize(QSizeF size)
{
    if (size == m_picture)
        return;
    m_picture = size;
    emit viewChanged();
}

QRectF PictureViewport::pictureRect() const
{
    if (m_picture.isEmpty() || m_view.isEmpty())
        return {};
    // Only ever shrunk: a small picture keeps one image pixel per logical pixel.
    const qreal scale = std::min({qreal(1), m_view.width() / m_picture.width(),
                                  m_view.height() / m_picture.height()});
    const QSizeF shown = m_picture * scale;
    // Whole-pixel corners keep a picture at its natural size sharp.
    const QPointF corner(std::floor((m_view.width() - shown.width()) / 2),
                         std::floor((m_view.height() - shown.height()) / 2));
    return {corner, shown};
}

void PictureViewport::zoomBy(qreal factor, qreal x, qreal y)
{
    zoomTo(m_zoom * factor, x, y);
}

void PictureViewport::zoomTo(qreal zoom, qreal x, qreal y)
{
    if (!std::isfinite(zoom) || !std::isfinite(x) || !std::isfinite(y))
        return;
    const qreal bounded = std::clamp(zoom, minZoom, maxZoom);
    const QPointF anchor(x, y);
    const QPointF contentPoint = (anchor - m_pan) / m_zoom;
    place(bounded, anchor - contentPoint * bounded);
}

void PictureViewport::panBy(qreal dx, qreal dy)
{
    if (std::isfinite(dx) && std::isfinite(dy))
        place(m_zoom, m_pan + QPointF(dx, dy));
}

void PictureViewport::fit()
{
    place(minZoom, {});
}

void PictureViewport::toggleAt(qreal x, qreal y)
{
    if (zoomed())
        fit();
    else
        zoomTo(toggledZoom, x, y);
}

void PictureViewport::place(qreal zoom, QPointF pan)
{
    if (sameZoom(zoom, minZoom))
        zoom = minZoom;
    pan = clampedPan(zoom, pan);
    if (zoom == m_zoom && pan == m_pan)
        return;
    m_zoom = zoom;
    m_pan = pan;
    emit zoomChanged();
}

// The content, zoom times the body's size, must cover the body: its left edge at or left of the body's left
// edge, its right edge at or right of the body's right edge, and the same vertically.
QPointF PictureViewport::clampedPan(qreal zoom, QPointF pan) const
{
    const qreal minX = m_view.width() - m_view.width() * zoom;
    const qreal minY = m_view.height() - m_view.height() * zoom;
    return {std::clamp(pan.x(), minX, qreal(0)), std::clamp(pan.y(), minY, qreal(0))};
}
