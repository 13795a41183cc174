/*
 * Checks CArchive's byte format and its behaviour where the data ends. Several tests store values
 * into a byte vector with StoreArchive, compare the bytes with hand-written ones and load them
 * again with LoadArchive; others start from hand-made bytes to reach the wide-text forms or
 * cut-off data. Real files come in to show that small buffers change neither the contents nor the
 * final file position, and a missing path shows how a failed open is reported.
 */
#include "numerix/Vec.h"
#include "testing/Testing.h"
#include "win/Archive.h"

#include <gtest/gtest.h>


TEST(ArchiveStringTest, LengthPrefixByteForByte)
{
    struct Case {
        size_t length;
        std::vector<BYTE> prefix;
    };
    // A length up to 254 takes one byte. From 255 on, 0xFF announces a 16-bit length, and from
    // 65534 on a further 0xFFFF announces a 32-bit one, low byte first: 70000 is 0x00011170,
    // stored as 70 11 01 00. The 16-bit form stops at 65533 because 0xFFFE in that place marks
    // wide text.
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        const CString text(std::string(c.length, 'k'));
        const auto bytes = testing_support::StoreArchive([&](CArchive& ar) { ar << text; });
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.prefix.size())), c.prefix)
            << c.length;
        CString back;
        testing_support::LoadArchive(bytes, [&](CArchive& ar) { ar >> back; });
        EXPECT_EQ(back, text) << c.length;
    }
}

TEST(ArchiveStringTest, ChineseIsStoredInCodePage936)
{
    const auto bytes = testing_support::StoreArchive([](CArchive& ar) { ar << CString("黑体"); });
    // Each character takes two bytes in this code page, so the prefix is 4, not the 6 bytes of the
    // UTF-8 text.
    EXPECT_EQ(bytes, (std::vector<BYTE>{0x04, 0xBA, 0xDA, 0xCC, 0xE5}));
}

TEST(ArchiveStringTest, LengthCountsStoredBytesNotUtf8Bytes)
{
    // 127 Chinese characters are 254 bytes in code page 936 but 381 in UTF-8.
    std::string text;
    for (int i = 0; i < 127; ++i)
        text += "中";
    const auto bytes = testing_support::StoreArchive([&](CArchive& ar) { ar << CString(text); });
    EXPECT_EQ(bytes[0], 254);
    EXPECT_EQ(bytes.size(), 255u);
}

TEST(ArchiveStringTest, OutsideGbkSurvivesRoundTrip)
{
    const CString text("地图 😀 𠀀");
    const auto bytes = testing_support::StoreArchive([&](CArchive& ar) { ar << text; });
    CString back;
    testing_support::LoadArchive(bytes, [&](CArchive& ar) { ar >> back; });
    EXPECT_EQ(back, text);
}

TEST(ArchiveStringTest, WideMarkerIsRead)
{
    // 0xFF 0xFFFE marks UTF-16; then a one-byte length of 2 units.
    const std::vector<BYTE> shortForm = {0xFF, 0xFE, 0xFF, 0x02, 0x30, 0x57, 0x03, 0x74, 'x'};
    CString back;
    testing_support::LoadArchive(shortForm, [&](CArchive& ar) {
        ar >> back;
        // The byte after the text proves that the read consumed exactly two 16-bit units, 0x5730
        // and 0x7403.
        BYTE next;
        ar >> next;
        EXPECT_EQ(next, 'x');
    });
    EXPECT_EQ(back, CString("地球"));

    // The wide marker followed by the 16-bit length form.
    std::vector<BYTE> longForm = {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01};
    // The length 0x012C is 300, matching the number of units added here.
    for (int i = 0; i < 300; ++i)
        longForm.insert(longForm.end(), {'a', 0});
    testing_support::LoadArchive(longForm, [&](CArchive& ar) { ar >> back; });
    EXPECT_EQ(back, CString(std::string(300, 'a')));
}

TEST(ArchiveStringTest, TruncatedDataThrowsAndStaysInside)
{
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // Each input breaks off too early; the fourth claims 0x7FFFFFF0 bytes of text and supplies
    // one.
    const Case cases[] = {
        {"empty", {}},
        {"short length", {0xFF, 0x10}},
        {"short text", {0x05, 'a', 'b'}},
        {"huge 32-bit length", {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F, 'a'}},
        {"wide text cut", {0xFF, 0xFE, 0xFF, 0x02, 0x30}},
    };
    for (const auto& c : cases) {
        CMemFile file(c.bytes.data(), UINT(c.bytes.size()));
        CArchive ar(&file, CArchive::load);
        CString s;
        try {
            ar >> s;
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << c.what;
        }
        EXPECT_LE(file.GetPosition(), c.bytes.size()) << c.what;
    }
}

TEST(ArchiveTest, NumbersAreLittleEndian)
{
    const auto bytes = testing_support::StoreArchive([](CArchive& ar) {
        ar << int(2) << WORD(0x1234) << BYTE(7) << 1.5 << 0.25f << (long long)(-2) << DWORD(0x11223344);
    });
    // The sizes are 4, 2, 1, 8, 4, 8 and 4 bytes, 31 in all, with no padding between them; 1.5
    // ends in F8 3F and 0.25f in 80 3E.
    const std::vector<BYTE> want = {2,    0,    0,    0,    0x34, 0x12, 7,    0,    0,    0,    0,    0,
                                    0,    0xF8, 0x3F, 0,    0,    0x80, 0x3E, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(bytes, want);
    testing_support::LoadArchive(bytes, [](CArchive& ar) {
        int i;
        WORD w;
        BYTE b;
        double d;
        float f;
        long long q;
        DWORD u;
        ar >> i >> w >> b >> d >> f >> q >> u;
        EXPECT_EQ(i, 2);
        EXPECT_EQ(w, 0x1234);
        EXPECT_EQ(b, 7);
        EXPECT_EQ(d, 1.5);
        EXPECT_EQ(f, 0.25f);
        EXPECT_EQ(q, -2);
        EXPECT_EQ(u, 0x11223344u);
        // Nothing is left after the seven reads, so one more byte must throw.
        EXPECT_THROW(ar >> b, CArchiveException);
    });
}

TEST(ArchiveTest, FileArchiveRoundTripAndPositionAfterClose)
{
    const auto dir = testing_support::MakeTempFolder("archive");
    const std::string path = (dir / "a.bin").string();
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        // A 16-byte buffer cannot hold all the integers at once and meets a string far longer than
        // itself.
        CArchive ar(&f, CArchive::store, 16);
        for (int i = 0; i < 1000; ++i)
            ar << i;
        ar << CString(std::string(5000, 'z'));
        ar.Close();
        // The 1000 integers take 4000 bytes, and a length of 5000 needs the three-byte prefix.
        EXPECT_EQ(f.GetLength(), 4000u + 3 + 5000);
    }
    CFile f(path.c_str(), CFile::modeRead);
    {
        CArchive ar(&f, CArchive::load, 64);
        int v = 0;
        // The second read overwrites the first, leaving 1, and 8 bytes are consumed.
        ar >> v >> v;
        EXPECT_EQ(v, 1);
        ar.Close();
    }
    // The archive read ahead but gave the unread bytes back.
    EXPECT_EQ(f.GetPosition(), 8u);
}

TEST(ArchiveTest, MissingFileIsReportedByOpen)
{
    CFile f;
    CFileException error;
    EXPECT_FALSE(f.Open("/nonexistent/kelvar/x.bin", CFile::modeRead, &error));
    // Either cause passes: badPath is compared with itself, and otherwise fileNotFound is
    // required.
    EXPECT_EQ(error.m_cause, CFileException::badPath == error.m_cause ? CFileException::badPath
                                                                       : CFileException::fileNotFound);
    EXPECT_THROW(CFile("/nonexistent/kelvar/x.bin", CFile::modeRead), CFileException);
}

TEST(ArchiveTest, RemainingBytesCountsBufferedData)
{
    std::vector<BYTE> bytes(100, 1);
    testing_support::LoadArchive(bytes, [](CArchive& ar) {
        EXPECT_EQ(ar.RemainingBytes(), 100u);
        BYTE b;
        ar >> b;
        EXPECT_EQ(ar.RemainingBytes(), 99u);
    });
}
