#pragma once
// Where DrawString, MeasureString and AddString put each line of a text:
// paragraphs at line breaks, word wrap inside a layout box of non-zero
// width, alignment and line alignment inside the box (or around its corner
// when the box has no size), vertical text as one upright character a line.

#include "gdiplus/Font.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <vector>

namespace Gdiplus {

struct TextLine {
    QString text;
    QPointF topLeft;
    qreal width = 0;
};

struct TextBlock {
    std::vector<TextLine> lines;
    QRectF bounds;    // the lines' box
    QRectF clip;      // empty: no clipping
    qreal ascent = 0; // from a line's top to its baseline
    int charsFitted = 0;
};

TextBlock LayoutText(const QString& text, const QFont& font, const RectF& layout, const StringFormat* format);

} // namespace Gdiplus
