#pragma once
// The D3DX vector and matrix maths, with Direct3D's conventions: vectors are
// rows and are multiplied on the left (v' = v * M), so a matrix product A * B
// applies A first; translations sit in the fourth row (_41, _42, _43); a
// positive rotation angle turns clockwise when one looks along the axis toward
// the origin (about +y: from +x toward -z).
// Functions return their output pointer, as D3DX does, so calls can be nested.

#include "d3d/D3D9Types.h"

#include <cmath>

constexpr float D3DX_PI = 3.141592654f;

inline constexpr float D3DXToRadian(float degree) { return degree * (D3DX_PI / 180.0f); }
inline constexpr float D3DXToDegree(float radian) { return radian * (180.0f / D3DX_PI); }

struct D3DXVECTOR2 {
    float x = 0, y = 0;

    constexpr D3DXVECTOR2() = default;
    constexpr D3DXVECTOR2(float px, float py) : x(px), y(py) {}

    constexpr D3DXVECTOR2 operator+(const D3DXVECTOR2& o) const { return {x + o.x, y + o.y}; }
    constexpr D3DXVECTOR2 operator-(const D3DXVECTOR2& o) const { return {x - o.x, y - o.y}; }
    constexpr D3DXVECTOR2 operator*(float s) const { return {x * s, y * s}; }
    constexpr D3DXVECTOR2 operator/(float s) const { return {x / s, y / s}; }
    constexpr D3DXVECTOR2 operator-() const { return {-x, -y}; }
    D3DXVECTOR2& operator+=(const D3DXVECTOR2& o) { return x += o.x, y += o.y, *this; }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& o) { return x -= o.x, y -= o.y, *this; }
    D3DXVECTOR2& operator*=(float s) { return x *= s, y *= s, *this; }
    constexpr bool operator==(const D3DXVECTOR2& o) const { return x == o.x && y == o.y; }
};

struct D3DXVECTOR3 {
    float x = 0, y = 0, z = 0;

    constexpr D3DXVECTOR3() = default;
    constexpr D3DXVECTOR3(float px, float py, float pz) : x(px), y(py), z(pz) {}

    constexpr D3DXVECTOR3 operator+(const D3DXVECTOR3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr D3DXVECTOR3 operator-(const D3DXVECTOR3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr D3DXVECTOR3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
    friend constexpr D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v) { return v * s; }
    D3DXVECTOR3& operator+=(const D3DXVECTOR3& o) { return x += o.x, y += o.y, z += o.z, *this; }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& o) { return x -= o.x, y -= o.y, z -= o.z, *this; }
    D3DXVECTOR3& operator*=(float s) { return x *= s, y *= s, z *= s, *this; }
    D3DXVECTOR3& operator/=(float s) { return x /= s, y /= s, z /= s, *this; }
    constexpr bool operator==(const D3DXVECTOR3& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct D3DXVECTOR4 {
    float x = 0, y = 0, z = 0, w = 0;

    constexpr D3DXVECTOR4() = default;
    constexpr D3DXVECTOR4(float px, float py, float pz, float pw) : x(px), y(py), z(pz), w(pw) {}
    constexpr bool operator==(const D3DXVECTOR4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

struct D3DXMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };

    D3DXMATRIX() : m{} {}
    D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
               float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
        : m{{m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}}
    {
    }

    float& operator()(int row, int col) { return m[row][col]; }
    float operator()(int row, int col) const { return m[row][col]; }
    D3DXMATRIX operator*(const D3DXMATRIX& o) const;
    D3DXMATRIX& operator*=(const D3DXMATRIX& o) { return *this = *this * o; }
    bool operator==(const D3DXMATRIX& o) const;
};

// Vectors
inline float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
inline float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }
inline float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
inline float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s);
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s);
// A zero vector normalises to zero, as in D3DX.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);

// (x, y, z, 1) * M, divided by the resulting w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) * M: rotation and scale, no translation.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) * M with its w.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);

// Matrices
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m);
// a * b: a's transformation first, then b's.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// Null when the matrix cannot be inverted (out is left unchanged then).
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
float D3DXMatrixDeterminant(const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
// The axis need not be of unit length.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);

// Views and projections, left-handed: x right, y up, z into the screen;
// projections give depth 0 at the near plane and 1 at the far one.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
// Object space to the viewport's pixels (y down, z 0..1) and back. Null
// matrices count as the identity.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);
D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);

// a x + b y + c z + d = 0
struct D3DXPLANE {
    float a = 0, b = 0, c = 0, d = 0;
    constexpr D3DXPLANE() = default;
    constexpr D3DXPLANE(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}
};
inline float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) { return p->a * v->x + p->b * v->y + p->c * v->z + p->d; }
// Divides all four by the length of (a, b, c).
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);

// A ray against the triangle (p0, p1, p2), from either side. On a hit u and v
// weigh p1 and p2 (the point is p0 + u (p1 - p0) + v (p2 - p0)) and dist is
// the ray parameter (the distance when the direction has unit length); a hit
// behind the ray's start is none.
bool D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, const D3DXVECTOR3* rayPos,
                      const D3DXVECTOR3* rayDir, float* u, float* v, float* dist);
