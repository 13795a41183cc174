/*
 * Keeps one QTransform and changes it in place. Operations that take an order meet in Combine,
 * while Reset, SetElements and Invert replace the stored transform outright. ToQTransform gives
 * out a reference to the member, so it shows later changes and must not outlive the matrix.
 */
#pragma once
// GDI+ affine matrix over QTransform. Points are row vectors, as in GDI+:
// x' = m11·x + m21·y + dx. "Prepend" applies the new operation first.

#include "gdiplus/GdiplusTypes.h"

#include <QTransform>

namespace Gdiplus {

class Matrix {
public:
    Matrix() = default;
    Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) : m_t(m11, m12, m21, m22, dx, dy) {}
    explicit Matrix(const QTransform& t) : m_t(t) {}
    // The caller owns the returned object.
    Matrix* Clone() const { return new Matrix(*this); }

    Status Reset()
    {
        m_t.reset();
        return Ok;
    }
    Status GetElements(REAL* m) const;
    Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
    {
        // The third column 0, 0, 1 keeps the transform affine.
        m_t.setMatrix(m11, m12, 0, m21, m22, 0, dx, dy, 1);
        return Ok;
    }
    REAL OffsetX() const { return REAL(m_t.dx()); }
    REAL OffsetY() const { return REAL(m_t.dy()); }

    Status Multiply(const Matrix* other, MatrixOrder order = MatrixOrderPrepend);
    Status Translate(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status Scale(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    // Degrees, clockwise on a y-down surface.
    Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status RotateAt(REAL angle, const PointF& center, MatrixOrder order = MatrixOrderPrepend);
    Status Shear(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status Invert();

    Status TransformPoints(PointF* pts, INT count = 1) const;
    Status TransformPoints(Point* pts, INT count = 1) const;
    Status TransformVectors(PointF* pts, INT count = 1) const;

    BOOL IsInvertible() const { return m_t.isInvertible(); }
    BOOL IsIdentity() const { return m_t.isIdentity(); }
    // Null compares as unequal.
    BOOL Equals(const Matrix* other) const { return other && m_t == other->m_t; }
    Status GetLastStatus() const { return Ok; }

    const QTransform& ToQTransform() const { return m_t; }

private:
    // With row vectors the left factor acts first. If the matrix scales by 2 and a translation by
    // 10 is prepended, x = 1 goes to 11 and then 22; appended, it goes to 2 and then 12.
    void Combine(const QTransform& op, MatrixOrder order) { m_t = order == MatrixOrderPrepend ? op * m_t : m_t * op; }
    QTransform m_t;
};

} // namespace Gdiplus
