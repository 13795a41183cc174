/*
 * Pins the archive bytes of the vector types, their count-prefixed form and their arithmetic.
 * Values pass through an in-memory archive, so a test can compare raw bytes as well as what comes
 * back. The damaged-count case feeds hand-made bytes to the same reading code the round trip uses.
 */
#include "numerix/Vec.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cmath>


TEST(VecTest, StoredFormIsTheDoublesInOrder)
{
    const auto two = testing_support::StoreArchive([](CArchive& ar) { ar << CVec2Temp<double>(1.0, -2.0); });
    // 1.0 is 0x3FF0000000000000 and -2.0 is 0xC000000000000000; little-endian order puts the sign
    // and exponent bytes last in each group of eight.
    const std::vector<BYTE> wantTwo = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0};
    EXPECT_EQ(two, wantTwo);
    const auto three = testing_support::StoreArchive([](CArchive& ar) { ar << CVec3Temp<double>(0.0, 0.0, 2.0); });
    ASSERT_EQ(three.size(), 24u);
    EXPECT_EQ(three[23], 0x40);
}

TEST(VecTest, SerializeVectorRoundTrips)
{
    // 257 is 0x101, so its first count byte must be 1; a size of 0 leaves just the four count
    // bytes.
    for (size_t n : {0u, 1u, 257u}) {
        std::vector<CVec3Temp<double>> points;
        for (size_t i = 0; i < n; ++i)
            points.push_back({116.0 + double(i) / 1000, 39.9, double(i)});
        std::vector<CVec3Temp<double>> copy = points;
        const auto bytes = testing_support::StoreArchive([&](CArchive& ar) { SerializeVector(ar, copy); });
        ASSERT_EQ(bytes.size(), 4 + 24 * n);
        EXPECT_EQ(bytes[0], BYTE(n & 0xFF));
        // Five old elements show that reading replaces the content instead of appending to it.
        std::vector<CVec3Temp<double>> back(5);
        CMemFile file(bytes.data(), UINT(bytes.size()));
        CArchive ar(&file, CArchive::load);
        SerializeVector(ar, back);
        EXPECT_EQ(back, points);
    }
}

TEST(VecTest, DamagedCountIsRefusedBeforeAllocating)
{
    // Count 0x7FFFFFFF with only one point behind it.
    std::vector<BYTE> bytes = {0xFF, 0xFF, 0xFF, 0x7F};
    bytes.resize(bytes.size() + 16, 0);
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    std::vector<CVec2Temp<double>> points(3);
    EXPECT_THROW(SerializeVector(ar, points), CArchiveException);
    EXPECT_EQ(points.size(), 3u);
}

TEST(VecTest, VectorAngleTable)
{
    struct Case {
        CVec2Temp<double> from, to;
        double radians;
    };
    // In the third row the difference is (-1, 0), and atan2(0, -1) is pi.
    const Case cases[] = {
        {{0, 0}, {1, 0}, 0.0},
        {{0, 0}, {0, 1}, M_PI / 2},
        {{1, 1}, {0, 1}, M_PI},
        {{0, 0}, {0, -2}, -M_PI / 2},
        {{116, 39}, {117, 40}, M_PI / 4},
        {{3, 3}, {3, 3}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(VectorAngle(c.from, c.to), c.radians, 1e-12);
}

TEST(VecTest, Arithmetic)
{
    CVec3Temp<double> a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a + b, CVec3Temp<double>(5, 7, 9));
    EXPECT_EQ(b - a, CVec3Temp<double>(3, 3, 3));
    EXPECT_EQ(a * 2.0, CVec3Temp<double>(2, 4, 6));
    EXPECT_EQ(a.Cross(b), CVec3Temp<double>(-3, 6, -3));
    EXPECT_DOUBLE_EQ(CVec2Temp<double>(3, 4).Length(), 5.0);
    EXPECT_FLOAT_EQ(vec3::yellow[0], 1.0f);
    EXPECT_FLOAT_EQ(vec3::gray[2], 0.5f);
}
