/*
 * Checks the D3DX maths functions against hand-worked results: turning directions, multiplication
 * order, inverses and vector operations. Comparisons go through ExpectNear or a per-element
 * tolerance where rounding is expected, and exact equality is kept for results that must come out
 * unchanged or zero.
 */
#include "d3d/D3DXMath.h"

#include <gtest/gtest.h>

namespace {

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Going through TransformNormal leaves any translation in the matrix out of the result.
D3DXVECTOR3 Rotate(const D3DXMATRIX& m, D3DXVECTOR3 v)
{
    D3DXVECTOR3 r;
    D3DXVec3TransformNormal(&r, &v, &m);
    return r;
}

} // namespace

// Row vectors and left-handed sense: a positive turn about +y takes +x to -z,
// which on the globe (z toward 90 degrees east) is a move to the west.
TEST(D3DXMathTest, RotationsFollowTheRowVectorConvention)
{
    const float q = D3DX_PI / 2;
    D3DXMATRIX m;
    struct Case {
        const char* what;
        D3DXMATRIX* (*make)(D3DXMATRIX*, float);
        D3DXVECTOR3 in, out;
    };
    const Case cases[] = {
        {"Y: +x to -z", D3DXMatrixRotationY, {1, 0, 0}, {0, 0, -1}},
        {"Y: +z to +x", D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {"X: +y to +z", D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {"X: +z to -y", D3DXMatrixRotationX, {0, 0, 1}, {0, -1, 0}},
        {"Z: +x to +y", D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
        {"Z: +y to -x", D3DXMatrixRotationZ, {0, 1, 0}, {-1, 0, 0}},
    };
    // Each case is a quarter turn, so a wrong sign or a transposed matrix gives the opposite axis
    // and not a near miss.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNear(Rotate(*c.make(&m, q), c.in), c.out);
    }
}

TEST(D3DXMathTest, RotationAxisMatchesTheAxisRotationsAndIgnoresAxisLength)
{
    const float angles[] = {0.3f, -1.2f, 2.5f};
    for (float a : angles) {
        D3DXMATRIX byAxis, byName;
        // The lengths 5, 2 and 0.5 are deliberately not 1, to show that the axis is normalised.
        // The order Y, X, Z has to match the function list below.
        const D3DXVECTOR3 axes[] = {{0, 5, 0}, {2, 0, 0}, {0, 0, 0.5f}};
        D3DXMATRIX* (*named[])(D3DXMATRIX*, float) = {D3DXMatrixRotationY, D3DXMatrixRotationX, D3DXMatrixRotationZ};
        for (int i = 0; i < 3; ++i) {
            D3DXMatrixRotationAxis(&byAxis, &axes[i], a);
            named[i](&byName, a);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(byAxis(r, c), byName(r, c), 1e-6f) << "axis " << i << " angle " << a;
        }
    }
    // A turn about any axis keeps the axis and the length of other vectors.
    const D3DXVECTOR3 axis(1, 2, 3), v(-4, 0.5f, 2);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, 1.1f);
    ExpectNear(Rotate(m, axis), axis);
    const D3DXVECTOR3 turned = Rotate(m, v);
    // The length is compared because the turned vector itself has no simple hand-worked value.
    EXPECT_NEAR(D3DXVec3Length(&turned), D3DXVec3Length(&v), 1e-5f);
}

TEST(D3DXMathTest, ProductAppliesTheLeftMatrixFirst)
{
    D3DXMATRIX t, r, tr, rt;
    D3DXMatrixTranslation(&t, 10, 0, 0);
    D3DXMatrixRotationZ(&r, D3DX_PI / 2);
    D3DXMatrixMultiply(&tr, &t, &r); // move, then turn
    rt = r * t;                      // turn, then move
    const D3DXVECTOR3 o(0, 0, 0);
    D3DXVECTOR3 a, b;
    // The origin first moves to (10, 0, 0), and the quarter turn about z then takes it to (0, 10,
    // 0).
    ExpectNear(*D3DXVec3TransformCoord(&a, &o, &tr), {0, 10, 0});
    // Here the turn leaves the origin where it is and just the move shows.
    ExpectNear(*D3DXVec3TransformCoord(&b, &o, &rt), {10, 0, 0});
    // A normal ignores the translation row.
    const D3DXVECTOR3 x(1, 0, 0);
    ExpectNear(*D3DXVec3TransformNormal(&a, &x, &tr), {0, 1, 0});
}

TEST(D3DXMathTest, InverseUndoesAndSingularFails)
{
    D3DXMATRIX a, b, s, m, inv, prod;
    const D3DXVECTOR3 axis(1, 1, 0);
    D3DXMatrixRotationAxis(&a, &axis, 0.7f);
    D3DXMatrixScaling(&s, 2, 3, 0.5f);
    D3DXMatrixTranslation(&b, 4, -5, 6);
    m = a * s * b;
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    // The scaling alone sets the determinant, 2 * 3 * 0.5 = 3, as the rotation and the translation
    // each contribute 1.
    EXPECT_NEAR(det, 3.0f, 1e-4f);
    prod = m * inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(prod(r, c), r == c ? 1.0f : 0.0f, 1e-5f);

    D3DXMATRIX flat, kept;
    // A zero scale in y makes the determinant 0. The output starts as the identity, so the last
    // check shows that a failed inverse leaves it untouched.
    D3DXMatrixScaling(&flat, 1, 0, 1);
    D3DXMatrixIdentity(&kept);
    EXPECT_EQ(D3DXMatrixInverse(&kept, &det, &flat), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&kept));
}

TEST(D3DXMathTest, VectorFunctions)
{
    const D3DXVECTOR3 a(3, 0, 4), b(0, 2, 0);
    D3DXVECTOR3 r;
    EXPECT_FLOAT_EQ(D3DXVec3Length(&a), 5);
    EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&a), 25);
    ExpectNear(*D3DXVec3Normalize(&r, &a), {0.6f, 0, 0.8f});
    const D3DXVECTOR3 zero;
    // A zero vector has no direction, and it must come back as zero, not as NaN from a division by
    // zero.
    EXPECT_EQ(*D3DXVec3Normalize(&r, &zero), zero);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 0);
    ExpectNear(*D3DXVec3Cross(&r, &a, &b), {-8, 0, 6});
    // Output aliasing an input.
    r = a;
    // If x were stored before z is computed, z would become -8 * 2 = -16 and not 3 * 2 = 6.
    ExpectNear(*D3DXVec3Cross(&r, &r, &b), {-8, 0, 6});
    ExpectNear(*D3DXVec3Lerp(&r, &a, &b, 0.5f), {1.5f, 1, 2});
    ExpectNear(*D3DXVec3Subtract(&r, &a, &b), {3, -2, 4});
    ExpectNear(*D3DXVec3Scale(&r, &a, -2), {-6, 0, -8});
    D3DXVECTOR2 v2(0, -3), n2;
    EXPECT_EQ(*D3DXVec2Normalize(&n2, &v2), D3DXVECTOR2(0, -1));

    // Homogeneous coordinates are divided by w.
    D3DXMATRIX p(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);
    // The fourth column of this matrix copies z into w, so w = 2 and (2, 4, 2) becomes (1, 2, 1).
    const D3DXVECTOR3 q(2, 4, 2);
    ExpectNear(*D3DXVec3TransformCoord(&r, &q, &p), {1, 2, 1});
}
