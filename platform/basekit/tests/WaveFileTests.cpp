/*
 * Feeds CWaveFile with RIFF files built byte by byte, and passes a CObjBase through an archive in
 * memory. MakeWave puts the chunks together with the Put helpers, Write stores them in a fresh
 * temporary folder, and the tests open the path and compare format, size and samples. The size in
 * the data chunk's header is given apart from the samples, so a file can claim more than it holds.
 */
#include "basekit/ObjBase.h"
#include "basekit/WaveFile.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void Put32(std::vector<unsigned char>& b, uint32_t v)
{
    // RIFF numbers are little-endian: 8000, which is 0x1F40, goes out as 40 1F 00 00.
    for (int i = 0; i < 4; ++i)
        b.push_back((v >> (8 * i)) & 0xFF);
}
void Put16(std::vector<unsigned char>& b, uint16_t v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
void PutTag(std::vector<unsigned char>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// A mono 16-bit 8000 Hz file; extra: a chunk before "fmt " with an odd size.
std::vector<unsigned char> MakeWave(const std::vector<unsigned char>& samples, bool extraChunk, uint32_t claimedData)
{
    std::vector<unsigned char> b;
    PutTag(b, "RIFF");
    Put32(b, 0); // patched below
    PutTag(b, "WAVE");
    if (extraChunk) {
        PutTag(b, "LIST");
        // The chunk size leaves out the padding byte: it says 3 while 4 bytes follow. A reader
        // that skips just 3 lands one byte before "fmt ".
        Put32(b, 3);
        b.insert(b.end(), {'a', 'b', 'c', 0}); // padded to even
    }
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, 8000);
    // Bytes per second: 8000 samples of 2 bytes each. The 2 that follows is the size of one sample
    // frame, the 16 its bits.
    Put32(b, 16000);
    Put16(b, 2);
    Put16(b, 16);
    PutTag(b, "data");
    Put32(b, claimedData);
    b.insert(b.end(), samples.begin(), samples.end());
    // The RIFF size leaves out the tag and the size field itself. With the extra chunk and 10
    // sample bytes the file has 66 bytes, so 58 is stored.
    const uint32_t riff = uint32_t(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

std::string Write(const std::string& name, const std::vector<unsigned char>& bytes)
{
    const auto path = testing_support::MakeTempFolder("wave") / name;
    testing_support::WriteFileBytes(path, bytes);
    return path.string();
}

} // namespace

TEST(WaveFileTest, ReadsFormatSizeAndSamplesPastOtherChunks)
{
    const std::vector<unsigned char> samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::string path = Write("sound.wav", MakeWave(samples, true, 10));
    CWaveFile wave;
    ASSERT_TRUE(wave.Open(path.c_str())) << wave.m_strError.GetString();
    ASSERT_NE(wave.GetFormat(), nullptr);
    EXPECT_EQ(wave.GetFormat()->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave.GetFormat()->nChannels, 1);
    EXPECT_EQ(wave.GetFormat()->nSamplesPerSec, 8000u);
    EXPECT_EQ(wave.GetFormat()->wBitsPerSample, 16);
    EXPECT_EQ(wave.GetSize(), 10u);

    std::vector<BYTE> buffer(64, 0);
    DWORD read = 0;
    ASSERT_TRUE(wave.Read(buffer.data(), 4, &read));
    EXPECT_EQ(read, 4u);
    ASSERT_TRUE(wave.Read(buffer.data() + 4, 64, &read));
    EXPECT_EQ(read, 6u) << "stops at the end of the data";
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 10), samples);
    // After the reset the next read starts at the first sample again, so the value 1 comes back.
    ASSERT_TRUE(wave.ResetFile());
    ASSERT_TRUE(wave.Read(buffer.data(), 2, &read));
    EXPECT_EQ(buffer[0], 1);
}

TEST(WaveFileTest, ADataChunkCutShortCountsWhatIsThere)
{
    // The header claims 1000 bytes but 4 follow; the reported size has to be 4.
    const std::string path = Write("short.wav", MakeWave({1, 2, 3, 4}, false, 1000));
    CWaveFile wave;
    ASSERT_TRUE(wave.Open(path.c_str()));
    EXPECT_EQ(wave.GetSize(), 4u);
}

TEST(WaveFileTest, FilesThatAreNoWaveFail)
{
    std::vector<unsigned char> noFormat;
    PutTag(noFormat, "RIFF");
    // 12 is 4 bytes for "WAVE" plus 8 for the empty data chunk's header, so the file is well
    // formed except for the absent "fmt " chunk.
    Put32(noFormat, 12);
    PutTag(noFormat, "WAVE");
    PutTag(noFormat, "data");
    Put32(noFormat, 0);
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } rows[] = {
        {"text.wav", {'h', 'e', 'l', 'l', 'o'}},
        {"empty.wav", {}},
        {"noformat.wav", noFormat},
    };
    for (const auto& r : rows) {
        CWaveFile wave;
        EXPECT_FALSE(wave.Open(Write(r.name, r.bytes).c_str())) << r.name;
        EXPECT_FALSE(wave.m_strError.IsEmpty());
        EXPECT_EQ(wave.GetFormat(), nullptr);
    }
    CWaveFile wave;
    EXPECT_FALSE(wave.Open("/no/such/file.wav"));
}

TEST(ObjBaseTest, TheBaseRecordRoundTrips)
{
    CObjBase item;
    item.m_strName = "北京-上海 航线";
    item.m_strText = "second";
    item.m_nID = 7;
    // Both archives work on this one memory file, so it has to outlive them and be rewound between
    // storing and loading.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        item.Serialize(ar);
        ar.Close();
    }
    file.SeekToBegin();
    CObjBase back;
    {
        CArchive ar(&file, CArchive::load);
        back.Serialize(ar);
    }
    EXPECT_STREQ(back.m_strName, "北京-上海 航线");
    EXPECT_STREQ(back.m_strText, "second");
    EXPECT_EQ(back.m_nID, 0) << "the id lives in the database, not the record";
    EXPECT_EQ(back.Type(), -1);
    EXPECT_STREQ(back.TypeName(), "CObjBase");
}
