/*
 * Collects pen settings and turns them into a QPen on demand. The paint comes from either a plain
 * colour or a brush the pen owns, and the brush wins wherever both are present. The setters only
 * store values; ToQPen maps caps, joins and dashes to Qt's terms each time it is called.
 */
#include "gdiplus/Pen.h"

#include "gdiplus/QtBridge.h"

namespace Gdiplus {

Pen::Pen(const Color& color, REAL width, Unit unit) : m_color(color), m_width(width), m_unit(unit) {}

// The pen keeps its own clone, so later changes to the caller's pointer do not matter. A null
// brush leaves the pen without one and records the failure in the status.
Pen::Pen(const Brush* brush, REAL width, Unit unit) : m_width(width), m_unit(unit)
{
    if (brush)
        m_brush.reset(brush->Clone());
    else
        m_lastStatus = InvalidParameter;
}

// The brush is cloned because each pen owns its own. The last status is not carried over to the
// copy.
Pen::Pen(const Pen& o)
    : m_color(o.m_color), m_brush(o.m_brush ? o.m_brush->Clone() : nullptr), m_width(o.m_width), m_unit(o.m_unit),
      m_dashStyle(o.m_dashStyle), m_dashPattern(o.m_dashPattern), m_dashOffset(o.m_dashOffset),
      m_startCap(o.m_startCap), m_endCap(o.m_endCap), m_join(o.m_join), m_miterLimit(o.m_miterLimit)
{
}

Pen& Pen::operator=(const Pen& o)
{
    if (this != &o) {
        // The brush is cloned before this pen changes. After the swap the old brush belongs to the
        // local copy and is freed with it.
        Pen copy(o);
        std::swap(m_color, copy.m_color);
        std::swap(m_brush, copy.m_brush);
        m_width = o.m_width;
        m_unit = o.m_unit;
        m_dashStyle = o.m_dashStyle;
        m_dashPattern = o.m_dashPattern;
        m_dashOffset = o.m_dashOffset;
        m_startCap = o.m_startCap;
        m_endCap = o.m_endCap;
        m_join = o.m_join;
        m_miterLimit = o.m_miterLimit;
    }
    return *this;
}

Pen::~Pen() = default;

Status Pen::SetColor(const Color& color)
{
    m_color = color;
    // A brush left in place would hide the new colour from GetColor and ToQPen.
    m_brush.reset();
    return Ok;
}

Status Pen::GetColor(Color* color) const
{
    if (!color)
        return InvalidParameter;
    // Only a solid brush has a single colour to report. With another kind of brush the call fails
    // with WrongState and leaves the output untouched.
    if (m_brush) {
        auto* solid = dynamic_cast<const SolidBrush*>(m_brush.get());
        if (!solid)
            return m_lastStatus = WrongState;
        return solid->GetColor(color);
    }
    *color = m_color;
    return Ok;
}

Status Pen::SetBrush(const Brush* brush)
{
    if (!brush)
        return m_lastStatus = InvalidParameter;
    m_brush.reset(brush->Clone());
    return Ok;
}

Status Pen::SetWidth(REAL width)
{
    m_width = width;
    return Ok;
}

Status Pen::SetDashStyle(DashStyle style)
{
    m_dashStyle = style;
    return Ok;
}

Status Pen::SetDashPattern(const REAL* pattern, INT count)
{
    // Entries come in pairs of dash and gap, so an odd count is refused and the earlier pattern
    // stays.
    if (!pattern || count <= 0 || count % 2 != 0)
        return m_lastStatus = InvalidParameter;
    m_dashPattern.assign(pattern, pattern + count);
    // ToQPen reads the pattern only under the custom style. Choosing another style later keeps the
    // pattern stored, and going back to custom uses it again.
    m_dashStyle = DashStyleCustom;
    return Ok;
}

Status Pen::SetDashOffset(REAL offset)
{
    m_dashOffset = offset;
    return Ok;
}

Status Pen::SetDashCap(DashCap) { return Ok; }

Status Pen::SetStartCap(LineCap cap)
{
    m_startCap = cap;
    return Ok;
}

Status Pen::SetEndCap(LineCap cap)
{
    m_endCap = cap;
    return Ok;
}

Status Pen::SetLineCap(LineCap start, LineCap end, DashCap)
{
    m_startCap = start;
    m_endCap = end;
    return Ok;
}

Status Pen::SetLineJoin(LineJoin join)
{
    m_join = join;
    return Ok;
}

Status Pen::SetMiterLimit(REAL limit)
{
    m_miterLimit = limit;
    return Ok;
}

Status Pen::SetAlignment(PenAlignment) { return Ok; }

QPen Pen::ToQPen() const
{
    QPen pen(m_brush ? m_brush->ToQBrush() : QBrush(ToQColor(m_color)), m_width);
    // A QPen has one cap style for both ends, and the start cap decides it. The round and square
    // anchors become plain round and square caps.
    switch (m_startCap) {
    case LineCapRound:
    case LineCapRoundAnchor: pen.setCapStyle(Qt::RoundCap); break;
    case LineCapSquare:
    case LineCapSquareAnchor: pen.setCapStyle(Qt::SquareCap); break;
    default: pen.setCapStyle(Qt::FlatCap); break;
    }
    switch (m_join) {
    case LineJoinBevel: pen.setJoinStyle(Qt::BevelJoin); break;
    case LineJoinRound: pen.setJoinStyle(Qt::RoundJoin); break;
    default:
        pen.setJoinStyle(Qt::MiterJoin);
        // The limit has an effect only on miter joins, so the other joins do not set it.
        pen.setMiterLimit(m_miterLimit);
        break;
    }
    // GDI+'s dash lengths, in multiples of the pen width.
    QList<qreal> dashes;
    // At width 2, the 3, 1 of DashStyleDash draws 6 units and skips 2. A custom style without a
    // pattern leaves the list empty and the line solid.
    switch (m_dashStyle) {
    case DashStyleDash: dashes = {3, 1}; break;
    case DashStyleDot: dashes = {1, 1}; break;
    case DashStyleDashDot: dashes = {3, 1, 1, 1}; break;
    case DashStyleDashDotDot: dashes = {3, 1, 1, 1, 1, 1}; break;
    case DashStyleCustom:
        for (REAL d : m_dashPattern)
            dashes.append(d);
        break;
    default: break;
    }
    // Setting a pattern or an offset turns a QPen into a custom dash line, so solid pens skip
    // both. The offset is in pen widths too: 1.5 at width 2 starts 3 units into the pattern.
    if (!dashes.isEmpty()) {
        pen.setDashPattern(dashes);
        pen.setDashOffset(m_dashOffset);
    }
    return pen;
}

} // namespace Gdiplus
