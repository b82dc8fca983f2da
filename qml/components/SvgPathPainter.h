#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QSvgRenderer;

// Paints one SVG path of the 24-unit icon grid into the item, antialiased at
// the window's device pixel ratio. Qt 6.4's Shapes have no curve renderer, so
// the path is rasterised by Qt SVG instead; the item covers the grid plus
// `gridMargin` units on every side, so strokes and points past the grid's
// edges are drawn, not cut off.
class SvgPathPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(bool filled READ filled WRITE setFilled NOTIFY filledChanged)
    Q_PROPERTY(qreal gridMargin READ gridMargin WRITE setGridMargin NOTIFY gridMarginChanged)

public:
    explicit SvgPathPainter(QQuickItem *parent = nullptr);
    ~SvgPathPainter() override;

    QString path() const { return m_path; }
    void setPath(const QString &path);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    bool filled() const { return m_filled; }
    void setFilled(bool filled);
    qreal gridMargin() const { return m_gridMargin; }
    void setGridMargin(qreal margin);

    void paint(QPainter *painter) override;

    // The SVG document that draws `path` on the grid with the margin.
    static QByteArray iconDocument(const QString &path, const QColor &color, qreal lineWidth,
                                   bool filled, qreal gridMargin);

Q_SIGNALS:
    void pathChanged();
    void colorChanged();
    void lineWidthChanged();
    void filledChanged();
    void gridMarginChanged();

private:
    void invalidateShape();

    QString m_path;
    QColor m_color = Qt::white;
    qreal m_lineWidth = 1.8;
    bool m_filled = false;
    qreal m_gridMargin = 0;
    // Parsed lazily on the next paint after any change.
    std::unique_ptr<QSvgRenderer> m_renderer;
};
