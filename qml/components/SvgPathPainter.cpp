/*
 * Draws an icon by wrapping its path in a small SVG document and letting Qt SVG render that into
 * the item. Each setter that changes a value drops the parsed renderer and schedules a repaint;
 * the next paint() builds the document from the current properties. Repaints without a change,
 * such as after a resize, reuse the renderer.
 */
#include "qml/components/SvgPathPainter.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {
constexpr qreal kGrid = 24.0;

QString number(qreal value)
{
    // QString::number() ignores the locale, so 1.8 keeps the decimal point that SVG needs.
    return QString::number(value, 'g', 6);
}
} // namespace

SvgPathPainter::SvgPathPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

SvgPathPainter::~SvgPathPainter() = default;

void SvgPathPainter::setPath(const QString &path)
{
    if (m_path == path)
        return;
    m_path = path;
    invalidateShape();
    Q_EMIT pathChanged();
}

void SvgPathPainter::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    invalidateShape();
    Q_EMIT colorChanged();
}

void SvgPathPainter::setLineWidth(qreal width)
{
    if (qFuzzyCompare(m_lineWidth, width))
        return;
    m_lineWidth = width;
    invalidateShape();
    Q_EMIT lineWidthChanged();
}

void SvgPathPainter::setFilled(bool filled)
{
    if (m_filled == filled)
        return;
    m_filled = filled;
    invalidateShape();
    Q_EMIT filledChanged();
}

void SvgPathPainter::setGridMargin(qreal margin)
{
    // The comparison is relative: against a margin of 0, any other value counts as a change.
    if (qFuzzyCompare(m_gridMargin, margin))
        return;
    m_gridMargin = margin;
    invalidateShape();
    Q_EMIT gridMarginChanged();
}

void SvgPathPainter::invalidateShape()
{
    m_renderer.reset();
    update();
}

QByteArray SvgPathPainter::iconDocument(const QString &path, const QColor &color, qreal lineWidth,
                                        bool filled, qreal gridMargin)
{
    // The margin counts on both sides: with 2 the span is 28 and the view box "-2 -2 28 28".
    const QString span = number(kGrid + 2 * gridMargin);
    // HexRgb leaves out alpha, so the opacity travels in its own attribute.
    const QString rgb = color.name(QColor::HexRgb);
    const QString opacity = number(color.alphaF());
    const QString paint =
        filled ? QStringLiteral("fill=\"%1\" fill-opacity=\"%2\" stroke=\"none\"").arg(rgb, opacity)
               : QStringLiteral(
                     "fill=\"none\" stroke=\"%1\" stroke-opacity=\"%2\" stroke-width=\"%3\"")
                     .arg(rgb, opacity, number(lineWidth));
    // One arg() call fills all four places in a single pass, so a "%1" inside the path text is not
    // replaced.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"%1 %1 %2 %2\" "
                          "width=\"%2\" height=\"%2\"><path d=\"%3\" %4 fill-rule=\"evenodd\" "
                          "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>")
        .arg(number(-gridMargin), span, path.toHtmlEscaped(), paint)
        .toUtf8();
}

void SvgPathPainter::paint(QPainter *painter)
{
    if (m_path.trimmed().isEmpty() || width() <= 0 || height() <= 0)
        return;
    if (!m_renderer)
        m_renderer = std::make_unique<QSvgRenderer>(
            iconDocument(m_path, m_color, m_lineWidth, m_filled, m_gridMargin));
    // A document that failed to load keeps its renderer, so it is not parsed again until a
    // property changes.
    if (!m_renderer->isValid())
        return;

    painter->setRenderHint(QPainter::Antialiasing);
    m_renderer->render(painter, QRectF(0, 0, width(), height()));
}
