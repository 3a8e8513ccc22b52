#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QtQmlIntegration>

// Where the picture sits in the viewer's body and how the body's content is zoomed and panned. The content is the
// whole body with the picture centred in it, fitted when larger than the body and at its natural size when
// smaller. The content is drawn `zoom` times larger from its top-left corner, which sits at (panX, panY) in the
// body. Zoom stays between 1 (the fitted view) and 5; the content always covers the whole body, so that no edge of
// it can be dragged inside the body's edge.
class PictureViewport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY viewChanged)
    Q_PROPERTY(QSizeF pictureSize READ pictureSize WRITE setPictureSize NOTIFY viewChanged)
    Q_PROPERTY(QRectF pictureRect READ pictureRect NOTIFY viewChanged)
    Q_PROPERTY(qreal zoom READ zoom NOTIFY zoomChanged)
    Q_PROPERTY(qreal panX READ panX NOTIFY zoomChanged)
    Q_PROPERTY(qreal panY READ panY NOTIFY zoomChanged)
    Q_PROPERTY(bool zoomed READ zoomed NOTIFY zoomChanged)

public:
    static constexpr qreal minZoom = 1;
    static constexpr qreal maxZoom = 5;

    explicit PictureViewport(QObject *parent = nullptr);

    QSizeF viewSize() const { return m_view; }
    void setViewSize(QSizeF size);
    QSizeF pictureSize() const { return m_picture; }
    void setPictureSize(QSizeF size);
    // The picture's place in the content at zoom 1, in the body's coordinates.
    QRectF pictureRect() const;

    qreal zoom() const { return m_zoom; }
    qreal panX() const { return m_pan.x(); }
    qreal panY() const { return m_pan.y(); }
    bool zoomed() const { return m_zoom > minZoom; }

    // Multiplies the zoom by `factor`, keeping the content point under (x, y) of the body where it is.
    Q_INVOKABLE void zoomBy(qreal factor, qreal x, qreal y);
    // Sets the zoom, keeping the content point under (x, y) of the body where it is.
    Q_INVOKABLE void zoomTo(qreal zoom, qreal x, qreal y);
    // Moves the content by (dx, dy), as far as its edges allow.
    Q_INVOKABLE void panBy(qreal dx, qreal dy);
    // Back to the fitted view.
    Q_INVOKABLE void fit();
    // The fitted view when zoomed, else twice the fitted view around (x, y).
    Q_INVOKABLE void toggleAt(qreal x, qreal y);

signals:
    void viewChanged();
    void zoomChanged();

private:
    void place(qreal zoom, QPointF pan);
    QPointF clampedPan(qreal zoom, QPointF pan) const;

    QSizeF m_view;
    QSizeF m_picture;
    qreal m_zoom = minZoom;
    QPointF m_pan;
};
