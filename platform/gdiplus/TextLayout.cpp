/*
 * Turns a text into placed lines with their joint bounds and an optional clip. LayoutText works in
 * three passes: it makes the lines, by WrapParagraph or one per character for vertical text, then
 * measures them, then places them. The order matters because the placing needs the number of lines
 * and the greatest width.
 */
#include "gdiplus/TextLayout.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>

namespace Gdiplus {

namespace {

// Offset of a block of the given extent inside a box of the given extent
// (or around the box's edge when it has none).
qreal AlignOffset(StringAlignment a, qreal box, qreal extent)
{
    // With a box of 100 and an extent of 40, centre gives 30 and far 60; without a box they give
    // -20 and -40. An extent larger than its box gives a negative offset, so the text overhangs.
    switch (a) {
    case StringAlignmentCenter: return box > 0 ? (box - extent) / 2 : -extent / 2;
    case StringAlignmentFar: return box > 0 ? box - extent : -extent;
    default: return 0;
    }
}

// Gives at least one line, so an empty paragraph still takes up its line height. A width of 0 or
// less turns wrapping off.
std::vector<QString> WrapParagraph(const QString& paragraph, const QFont& font, qreal width)
{
    std::vector<QString> out;
    // A paragraph that fits is one line: no layout needed (labels drawn into
    // their own measured box take this way every time).
    if (paragraph.isEmpty() || width <= 0 || QFontMetricsF(font).horizontalAdvance(paragraph) <= width) {
        out.push_back(paragraph);
        return out;
    }
    QTextLayout layout(paragraph, font);
    QTextOption option;
    // Breaks between words where it can, and inside a word only when the word alone is too wide.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how many characters the line takes, so it is set before the line's
        // start and length are read.
        line.setLineWidth(width);
        out.push_back(paragraph.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    if (out.empty())
        out.push_back(QString());
    return out;
}

// The line without the white space at its end (not measured, as in GDI+).
QString WithoutTrailingSpace(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

} // namespace

TextBlock LayoutText(const QString& rawText, const QFont& font, const RectF& layout, const StringFormat* format)
{
    TextBlock block;
    const QFontMetricsF fm(font);
    const qreal lineHeight = fm.lineSpacing();
    block.ascent = fm.ascent();
    const INT flags = format ? format->GetFormatFlags() : 0;
    const StringAlignment align = format ? format->GetAlignment() : StringAlignmentNear;
    const StringAlignment lineAlign = format ? format->GetLineAlignment() : StringAlignmentNear;
    const bool vertical = (flags & StringFormatFlagsDirectionVertical) != 0;
    const bool wrap = !(flags & StringFormatFlagsNoWrap) && layout.Width > 0 && !vertical;
    const bool trailing = (flags & StringFormatFlagsMeasureTrailingSpaces) != 0;

    QString text = rawText;
    text.remove(QChar('\r'));
    // Counted on the raw text, so the carriage returns removed above are included.
    block.charsFitted = int(rawText.size());

    std::vector<QString> lines;
    if (vertical) {
        for (QChar c : text)
            if (c != QChar('\n'))
                lines.emplace_back(c);
    } else {
        for (const QString& paragraph : text.split(QChar('\n'))) {
            for (QString& l : WrapParagraph(paragraph, font, wrap ? layout.Width : 0))
                lines.push_back(std::move(l));
        }
    }

    std::vector<qreal> widths;
    qreal maxWidth = 0;
    for (const QString& l : lines) {
        // Only the width leaves out the trailing space; the stored line keeps it.
        const QString measured = trailing ? l : WithoutTrailingSpace(l);
        const qreal w = fm.horizontalAdvance(measured);
        widths.push_back(w);
        maxWidth = std::max(maxWidth, w);
    }
    const qreal blockHeight = lineHeight * qreal(lines.size());

    qreal left = 0;
    qreal top = 0;
    if (vertical) {
        // Along the column the alignment places the characters, across it
        // the line alignment.
        top = layout.Y + AlignOffset(align, layout.Height, blockHeight);
        left = layout.X + AlignOffset(lineAlign, layout.Width, maxWidth);
    } else {
        top = layout.Y + AlignOffset(lineAlign, layout.Height, blockHeight);
        // Just the box's edge: each line is aligned by its own width in the loop below.
        left = layout.X;
    }

    for (size_t i = 0; i < lines.size(); ++i) {
        TextLine line;
        line.text = lines[i];
        line.width = widths[i];
        qreal x = 0;
        if (vertical)
            x = left + (maxWidth - widths[i]) / 2;
        else
            x = left + AlignOffset(align, layout.Width, widths[i]);
        line.topLeft = QPointF(x, top + lineHeight * qreal(i));
        const QRectF box(line.topLeft, QSizeF(widths[i], lineHeight));
        block.bounds = i == 0 ? box : block.bounds.united(box);
        block.lines.push_back(std::move(line));
    }
    // A box lacking either width or height leaves the clip empty.
    if (!(flags & StringFormatFlagsNoClip) && layout.Width > 0 && layout.Height > 0)
        block.clip = QRectF(layout.X, layout.Y, layout.Width, layout.Height);
    return block;
}

} // namespace Gdiplus
