/*
 * Implements the larger vector, matrix, projection and ray functions on plain float values, with
 * no state kept between calls. The matrix operators and the projection helpers rest on
 * D3DXMatrixMultiply, while determinant and inverse share one cofactor routine. Projecting a point
 * joins world, view and projection into one matrix, applies it and maps the result to the
 * viewport; unprojecting undoes the viewport first and then applies the inverse matrix. Results
 * that depend on several input components are built in a local before the output is written.
 */
#include "d3d/D3DXMath.h"

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& o) const
{
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &o);
    return r;
}

// Compares exactly, without a tolerance, so a product that is the identity but for rounding does
// not count as equal. A NaN anywhere makes the result false.
bool D3DXMATRIX::operator==(const D3DXMATRIX& o) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != o.m[i][j])
                return false;
    return true;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    // Through a temporary: out may be one of the inputs.
    const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = *a + *b;
    return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = *a - *b;
    return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s)
{
    *out = *v * s;
    return out;
}

// s is not clamped: 0.25 between 2 and 10 gives 4, and values outside 0..1 go on past the ends.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s)
{
    *out = *a + (*b - *a) * s;
    return out;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v)
{
    const float len = D3DXVec2Length(v);
    *out = len > 0 ? *v / len : D3DXVECTOR2();
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    // A NaN length fails the test below as well and so also gives the zero vector.
    const float len = D3DXVec3Length(v);
    *out = len > 0 ? *v / len : D3DXVECTOR3();
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    const D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                        v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                        v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                        v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    // A w of zero has no finite point, so the coordinates are then left undivided rather than
    // turned into infinities.
    const float w = r.w != 0 ? r.w : 1.0f;
    *out = D3DXVECTOR3(r.x / w, r.y / w, r.z / w);
    return out;
}

// The result is not brought back to unit length: a scaling by 2 doubles it. Under uneven scaling,
// a surface normal needs the inverse transpose of the matrix to stay perpendicular.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    const D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
                        v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                        v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

bool D3DXMatrixIsIdentity(const D3DXMATRIX* m)
{
    D3DXMATRIX id;
    return *m == *D3DXMatrixIdentity(&id);
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    // The sums go to a local because out may be a or b, whose elements are still being read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a->m[i][k] * b->m[k][j];
            r.m[i][j] = s;
        }
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    // Writing straight to out would overwrite elements still to be read when a matrix is
    // transposed in place.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

namespace {
// Cofactor expansion in double, so near-singular matrices keep their digits.
void Adjugate(const D3DXMATRIX& m, double adj[4][4], double& det)
{
    double a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            a[i][j] = m.m[i][j];
    // The determinant of the 3x3 matrix left when one row and one column are struck out. si moves
    // on only after a kept row and sj only after a kept column, so for column 1 the source columns
    // 0, 2, 3 land in 0, 1, 2.
    auto minor3 = [&](int row, int col) {
        double s[3][3];
        for (int i = 0, si = 0; i < 4; ++i) {
            if (i == row)
                continue;
            for (int j = 0, sj = 0; j < 4; ++j) {
                if (j == col)
                    continue;
                s[si][sj++] = a[i][j];
            }
            ++si;
        }
        return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0])
               + s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    };
    det = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The signs alternate like a chessboard: (0,0) is plus, (0,1) minus.
            const double cof = ((i + j) % 2 ? -1 : 1) * minor3(i, j);
            // Stored with the indices swapped, which makes this the adjugate: m times adj is det
            // times the identity. D3DXMatrixInverse therefore only has to divide.
            adj[j][i] = cof;
            if (i == 0)
                det += a[0][j] * cof;
        }
}
} // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m)
{
    double adj[4][4], det;
    Adjugate(*m, adj, det);
    return float(det);
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    double adj[4][4], det;
    Adjugate(*m, adj, det);
    // Stored before the test, so the caller gets the determinant even when there is no inverse.
    if (determinant)
        *determinant = float(det);
    // Only an exact zero or a non-finite value is refused; a tiny determinant still gives an
    // inverse, with very large elements.
    if (det == 0 || !std::isfinite(det))
        return nullptr;
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = float(adj[i][j] / det);
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z)
{
    *out = D3DXMATRIX(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
    return out;
}

// A quarter turn takes +y to +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

// A quarter turn takes +x to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// Rodrigues' formula, laid out for row vectors; with the axis (0,0,1) it comes down to
// D3DXMatrixRotationZ. The axis must not be zero, since it has no direction to normalise.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle)
{
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    *out = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                      t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                      t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0,
                      0, 0, 0, 1);
    return out;
}

// The camera's axes stand in the columns because the inverse of a rotation is its transpose, and
// the last row moves the eye to the origin. With the eye at (0,0,-5) looking at the origin, _43 is
// 5, so the origin lands 5 in front of the camera.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    D3DXVECTOR3 z = *at - *eye, x, y;
    D3DXVec3Normalize(&z, &z);
    // up need be neither of unit length nor at right angles to the view, but must not be parallel
    // to it, or the cross product vanishes. y needs no normalising, as z and x are already
    // perpendicular unit vectors.
    D3DXVec3Cross(&x, up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0,
                      -D3DXVec3Dot(&x, eye), -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
    return out;
}

// fovy is the full vertical angle in radians, and aspect is width over height. The 1 in _34 copies
// the view depth into w for the later division. With zn = 1 and zf = 101, depth 1 gives (1.01 -
// 1.01) / 1 = 0 and depth 101 gives (102.01 - 1.01) / 101 = 1. zn and zf must differ.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf)
{
    const float yScale = 1.0f / std::tan(fovy / 2);
    const float xScale = yScale / aspect;
    *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf)
{
    *out = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return out;
}

namespace {
// The parameters run from projection to world, but the product is built from world to projection,
// the order in which a point passes through them.
D3DXMATRIX WorldViewProjection(const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (world)
        m = m * *world;
    if (view)
        m = m * *view;
    if (projection)
        m = m * *projection;
    return m;
}
} // namespace

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    const D3DXMATRIX m = WorldViewProjection(projection, view, world);
    D3DXVECTOR3 c;
    D3DXVec3TransformCoord(&c, v, &m);
    // Without a viewport the result stays in normalised coordinates, x and y from -1 to 1 for what
    // is in view. For 640 by 480 at (0,0), the centre goes to (320, 240) and y = 1 to the top row,
    // 0.
    if (viewport) {
        c.x = viewport->X + (1 + c.x) * viewport->Width / 2;
        c.y = viewport->Y + (1 - c.y) * viewport->Height / 2;
        c.z = viewport->MinZ + c.z * (viewport->MaxZ - viewport->MinZ);
    }
    *out = c;
    return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    D3DXMATRIX m = WorldViewProjection(projection, view, world), inverse;
    // On failure out is not written, so the caller must test for null before using it.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m))
        return nullptr;
    D3DXVECTOR3 c = *v;
    if (viewport) {
        // The steps of D3DXVec3Project backwards: pixel 320 of 640 gives 2 * 320 / 640 - 1 = 0.
        // Width and height must not be zero.
        c.x = 2 * (c.x - viewport->X) / viewport->Width - 1;
        c.y = 1 - 2 * (c.y - viewport->Y) / viewport->Height;
        const float depth = viewport->MaxZ - viewport->MinZ;
        // A viewport whose MinZ equals MaxZ holds no depth to recover, so the near plane is taken.
        c.z = depth != 0 ? (c.z - viewport->MinZ) / depth : 0;
    }
    D3DXVec3TransformCoord(out, &c, &inverse);
    return out;
}

// Dividing d as well keeps the plane where it is and makes D3DXPlaneDotCoord return a signed
// distance: (0,3,4,10) becomes (0, 0.6, 0.8, 2). A zero normal gives an all-zero plane.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p)
{
    const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    *out = len > 0 ? D3DXPLANE(p->a / len, p->b / len, p->c / len, p->d / len) : D3DXPLANE();
    return out;
}

bool D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, const D3DXVECTOR3* rayPos,
                      const D3DXVECTOR3* rayDir, float* u, float* v, float* dist)
{
    // Moeller and Trumbore.
    const D3DXVECTOR3 e1 = *p1 - *p0, e2 = *p2 - *p0;
    D3DXVECTOR3 p, q;
    D3DXVec3Cross(&p, rayDir, &e2);
    const float det = D3DXVec3Dot(&e1, &p);
    // Near zero, the ray runs parallel to the triangle or the triangle has no area. Taking the
    // absolute value lets both facings through. The limit is absolute, so it also depends on the
    // lengths of the edges and of rayDir.
    if (std::fabs(det) < 1e-12f)
        return false;
    const float inv = 1 / det;
    const D3DXVECTOR3 t = *rayPos - *p0;
    const float uu = D3DXVec3Dot(&t, &p) * inv;
    if (uu < 0 || uu > 1)
        return false;
    D3DXVec3Cross(&q, &t, &e1);
    const float vv = D3DXVec3Dot(rayDir, &q) * inv;
    if (vv < 0 || uu + vv > 1)
        return false;
    // For the triangle (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25, 0.5, -2) along +z, det is
    // -1, uu 0.25, vv 0.5 and d 2.
    const float d = D3DXVec3Dot(&e2, &q) * inv;
    if (d < 0)
        return false;
    // The outputs are written only after every test has passed, so a miss leaves them as they
    // were; each may be null.
    if (u)
        *u = uu;
    if (v)
        *v = vv;
    if (dist)
        *dist = d;
    return true;
}
