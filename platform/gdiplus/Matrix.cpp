/*
 * Builds affine operations and applies the stored transform to points. Each operation is first
 * made as a QTransform of its own, then joined to the stored one by Combine, which takes care of
 * the order. The transform methods overwrite the caller's array and refuse a null pointer or a
 * count below 1.
 */
#include "gdiplus/Matrix.h"

#include <cmath>

namespace Gdiplus {

Status Matrix::GetElements(REAL* m) const
{
    if (!m)
        return InvalidParameter;
    m[0] = REAL(m_t.m11());
    m[1] = REAL(m_t.m12());
    m[2] = REAL(m_t.m21());
    m[3] = REAL(m_t.m22());
    m[4] = REAL(m_t.dx());
    m[5] = REAL(m_t.dy());
    return Ok;
}

Status Matrix::Multiply(const Matrix* other, MatrixOrder order)
{
    if (!other)
        return InvalidParameter;
    Combine(other->m_t, order);
    return Ok;
}

Status Matrix::Translate(REAL dx, REAL dy, MatrixOrder order)
{
    Combine(QTransform::fromTranslate(dx, dy), order);
    return Ok;
}

Status Matrix::Scale(REAL sx, REAL sy, MatrixOrder order)
{
    Combine(QTransform::fromScale(sx, sy), order);
    return Ok;
}

Status Matrix::Rotate(REAL angle, MatrixOrder order)
{
    QTransform r;
    r.rotate(angle);
    Combine(r, order);
    return Ok;
}

Status Matrix::RotateAt(REAL angle, const PointF& c, MatrixOrder order)
{
    QTransform r;
    r.rotate(angle);
    // Moves c to the origin, rotates, and moves back, so c itself stays put. The three are joined
    // first so that the order argument applies to them as a whole.
    const QTransform op = QTransform::fromTranslate(-c.X, -c.Y) * r * QTransform::fromTranslate(c.X, c.Y);
    Combine(op, order);
    return Ok;
}

Status Matrix::Shear(REAL sx, REAL sy, MatrixOrder order)
{
    // Gives x' = x + sx·y and y' = y + sy·x: with sx = 0.5 and sy = 0, (10, 20) becomes (20, 20).
    Combine(QTransform(1, sy, sx, 1, 0, 0), order);
    return Ok;
}

Status Matrix::Invert()
{
    bool ok = false;
    const QTransform inv = m_t.inverted(&ok);
    // A singular matrix has no inverse; the stored transform is then left as it was.
    if (!ok)
        return InvalidParameter;
    m_t = inv;
    return Ok;
}

Status Matrix::TransformPoints(PointF* pts, INT count) const
{
    if (!pts || count <= 0)
        return InvalidParameter;
    for (INT i = 0; i < count; ++i) {
        const QPointF p = m_t.map(QPointF(pts[i].X, pts[i].Y));
        pts[i] = PointF(REAL(p.x()), REAL(p.y()));
    }
    return Ok;
}

Status Matrix::TransformPoints(Point* pts, INT count) const
{
    if (!pts || count <= 0)
        return InvalidParameter;
    for (INT i = 0; i < count; ++i) {
        const QPointF p = m_t.map(QPointF(pts[i].X, pts[i].Y));
        // Rounds to the nearest integer, halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        pts[i] = Point(INT(std::lround(p.x())), INT(std::lround(p.y())));
    }
    return Ok;
}

Status Matrix::TransformVectors(PointF* pts, INT count) const
{
    if (!pts || count <= 0)
        return InvalidParameter;
    for (INT i = 0; i < count; ++i) {
        // Leaves out dx and dy, since a vector has no position: under a pure translation it comes
        // back unchanged.
        const qreal x = pts[i].X * m_t.m11() + pts[i].Y * m_t.m21();
        const qreal y = pts[i].X * m_t.m12() + pts[i].Y * m_t.m22();
        pts[i] = PointF(REAL(x), REAL(y));
    }
    return Ok;
}

} // namespace Gdiplus
