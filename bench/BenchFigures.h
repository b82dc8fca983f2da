#pragma once

// The figures of a benchmark: each one the median of its rounds, printed with
// the spread of those rounds (lowest and highest), never the best alone.

#include <QList>
#include <QString>

#include <algorithm>

struct Figure {
    double median = -1;
    double low = -1;
    double high = -1;

    bool valid() const { return median >= 0; }
};

// Negative values stand for failed rounds; any of them spoils the figure.
inline Figure figureOf(QList<double> values)
{
    if (values.isEmpty() ||
        std::any_of(values.cbegin(), values.cend(), [](double v) { return v < 0; }))
        return {};
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    const double middle =
        n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
    return {middle, values.first(), values.last()};
}

// "12.3 (11.9-14.0)"
inline QString formatFigure(const Figure &f, int decimals = 1)
{
    if (!f.valid())
        return QStringLiteral("n/a");
    return QStringLiteral("%1 (%2-%3)")
        .arg(f.median, 0, 'f', decimals)
        .arg(f.low, 0, 'f', decimals)
        .arg(f.high, 0, 'f', decimals);
}

// The ratio of two figures' medians, "ours / reference"; n/a when either failed.
inline QString formatRatio(const Figure &ours, const Figure &reference)
{
    if (!ours.valid() || !reference.valid() || reference.median <= 0)
        return QStringLiteral("n/a");
    return QString::number(ours.median / reference.median, 'f', 2);
}
