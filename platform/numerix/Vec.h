#pragma once
// Vector types of the system: CVec2Temp (longitude, latitude) and CVec3Temp
// (longitude, latitude and altitude or zoom level).
//
// Stored form, the one every file of the system uses:
//   a vector value:   its components in order (x, y[, z]), each little-endian
//                     in the size of T (8 bytes for double);
//   SerializeVector:  uint32 count, then the elements.

#include "win/Archive.h"

#include <cmath>
#include <cstdint>
#include <vector>

template <class T>
struct CVec2Temp {
    T x{};
    T y{};

    constexpr CVec2Temp() = default;
    constexpr CVec2Temp(T px, T py) : x(px), y(py) {}

    constexpr CVec2Temp operator+(const CVec2Temp& o) const { return {x + o.x, y + o.y}; }
    constexpr CVec2Temp operator-(const CVec2Temp& o) const { return {x - o.x, y - o.y}; }
    constexpr CVec2Temp operator*(T s) const { return {x * s, y * s}; }
    constexpr CVec2Temp operator/(T s) const { return {x / s, y / s}; }
    constexpr CVec2Temp operator-() const { return {-x, -y}; }
    CVec2Temp& operator+=(const CVec2Temp& o) { return x += o.x, y += o.y, *this; }
    CVec2Temp& operator-=(const CVec2Temp& o) { return x -= o.x, y -= o.y, *this; }
    CVec2Temp& operator*=(T s) { return x *= s, y *= s, *this; }
    CVec2Temp& operator/=(T s) { return x /= s, y /= s, *this; }
    constexpr bool operator==(const CVec2Temp& o) const { return x == o.x && y == o.y; }

    constexpr T Dot(const CVec2Temp& o) const { return x * o.x + y * o.y; }
    T Length() const { return std::sqrt(x * x + y * y); }
};

template <class T>
struct CVec3Temp {
    T x{};
    T y{};
    T z{};

    constexpr CVec3Temp() = default;
    constexpr CVec3Temp(T px, T py, T pz) : x(px), y(py), z(pz) {}
    constexpr CVec3Temp(const CVec2Temp<T>& v, T pz = T()) : x(v.x), y(v.y), z(pz) {}

    constexpr CVec3Temp operator+(const CVec3Temp& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr CVec3Temp operator-(const CVec3Temp& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr CVec3Temp operator*(T s) const { return {x * s, y * s, z * s}; }
    constexpr CVec3Temp operator/(T s) const { return {x / s, y / s, z / s}; }
    constexpr CVec3Temp operator-() const { return {-x, -y, -z}; }
    CVec3Temp& operator+=(const CVec3Temp& o) { return x += o.x, y += o.y, z += o.z, *this; }
    CVec3Temp& operator-=(const CVec3Temp& o) { return x -= o.x, y -= o.y, z -= o.z, *this; }
    CVec3Temp& operator*=(T s) { return x *= s, y *= s, z *= s, *this; }
    constexpr bool operator==(const CVec3Temp& o) const { return x == o.x && y == o.y && z == o.z; }

    constexpr CVec2Temp<T> xy() const { return {x, y}; }
    constexpr T Dot(const CVec3Temp& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr CVec3Temp Cross(const CVec3Temp& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    T Length() const { return std::sqrt(x * x + y * y + z * z); }
};

using CVec2d = CVec2Temp<double>;
using CVec3d = CVec3Temp<double>;

template <class T>
CArchive& operator<<(CArchive& ar, const CVec2Temp<T>& v)
{
    return ar << v.x << v.y;
}
template <class T>
CArchive& operator>>(CArchive& ar, CVec2Temp<T>& v)
{
    return ar >> v.x >> v.y;
}
template <class T>
CArchive& operator<<(CArchive& ar, const CVec3Temp<T>& v)
{
    return ar << v.x << v.y << v.z;
}
template <class T>
CArchive& operator>>(CArchive& ar, CVec3Temp<T>& v)
{
    return ar >> v.x >> v.y >> v.z;
}

namespace numerix {
template <class V>
constexpr size_t StoredSize()
{
    return sizeof(V);
}
} // namespace numerix

// Writes or reads a vector of values with its count, by the archive's
// direction. On reading, a count larger than the bytes left can hold is
// damage: it throws CArchiveException(endOfFile) before anything is allocated,
// and the vector is left as it was.
template <class V>
void SerializeVector(CArchive& ar, std::vector<V>& values)
{
    if (ar.IsStoring()) {
        ar << std::uint32_t(values.size());
        for (const V& v : values)
            ar << v;
        return;
    }
    std::uint32_t count = 0;
    ar >> count;
    if (ULONGLONG(count) * numerix::StoredSize<V>() > ar.RemainingBytes())
        throw CArchiveException(CArchiveException::endOfFile);
    std::vector<V> read(count);
    for (V& v : read)
        ar >> v;
    values.swap(read);
}

// Direction from one point to another in radians, counter-clockwise from the
// positive x axis (atan2 of the difference); 0 when the points coincide.
inline double VectorAngle(const CVec2Temp<double>& from, const CVec2Temp<double>& to)
{
    return std::atan2(to.y - from.y, to.x - from.x);
}

namespace vec3 {
inline constexpr float gray[3] = {0.5f, 0.5f, 0.5f};
inline constexpr float yellow[3] = {1.0f, 1.0f, 0.0f};
} // namespace vec3
