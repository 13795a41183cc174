#include "app/shell/DataLoader.h"
#include "basekit/FileUtil.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using testing_support::HomeFolder;
using testing_support::MakeTempFolder;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using LoadedData = std::unique_ptr<BYTE, FreeDeleter>;

LoadedData Load(const char* name, size_t* length = nullptr)
{
    return LoadedData(static_cast<BYTE*>(ReadScrambledData(name, length)));
}

std::vector<unsigned char> Plain(size_t length)
{
    std::vector<unsigned char> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

std::vector<unsigned char> Scrambled(std::vector<unsigned char> bytes)
{
    ScrambleBytes(bytes.data(), bytes.size());
    return bytes;
}

// Puts "<name>.kwp" into the program folder of the test.
void StoreDataFile(const char* name, const std::vector<unsigned char>& plain)
{
    WriteFileBytes(HomeFolder() / (std::string(name) + ".kwp"), Scrambled(plain));
}

} // namespace

TEST(DataLoader, ProgramFolderIsKelvarHome)
{
    EXPECT_EQ(GetProgramFolder(), CString((HomeFolder().string() + "/").c_str()));
}

TEST(DataLoader, ScramblingIsItsOwnInverseAndTheTableWraps)
{
    const auto plain = Plain(3 * SCRAMBLE_TABLE_SIZE + 5);
    const auto stored = Scrambled(plain);
    EXPECT_NE(stored, plain);
    EXPECT_EQ(Scrambled(stored), plain);
    // The key byte at offset i is stored ^ plain; it repeats every 368 bytes.
    for (size_t i = 0; i < SCRAMBLE_TABLE_SIZE + 5; ++i)
        ASSERT_EQ(stored[i] ^ plain[i], stored[i + SCRAMBLE_TABLE_SIZE] ^ plain[i + SCRAMBLE_TABLE_SIZE]) << i;
    // A piece scrambled on its own with its offset matches the whole.
    auto piece = std::vector<unsigned char>(plain.begin() + 400, plain.begin() + 500);
    ScrambleBytes(piece.data(), piece.size(), 400);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), stored.begin() + 400));
}

// Lengths around the table's size: empty, one byte, exactly one table, one past.
class DataFileLength : public ::testing::TestWithParam<size_t> {};

TEST_P(DataFileLength, ReadAndWriteGiveThePlainBytes)
{
    const size_t length = GetParam();
    const std::string name = "len" + std::to_string(length);
    const auto plain = Plain(length);
    StoreDataFile(name.c_str(), plain);

    size_t loaded = 12345;
    LoadedData data = Load(name.c_str(), &loaded);
    EXPECT_EQ(loaded, length);
    if (length == 0) {
        EXPECT_EQ(data, nullptr);
    } else {
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), data.get()));
        EXPECT_EQ(data.get()[length], 0) << "the terminating zero";
    }

    const fs::path target = MakeTempFolder("write") / "out.bin";
    WriteFileBytes(target, {1, 2, 3}); // an older file is truncated
    EXPECT_EQ(WriteScrambledFile(name.c_str(), target.c_str()), 1);
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(ReadFileBytes(target), plain);
}

INSTANTIATE_TEST_SUITE_P(Lengths, DataFileLength, ::testing::Values(0, 1, 368, 369),
                         [](const auto& info) { return "length" + std::to_string(info.param); });

TEST(DataLoader, MissingFileGivesNothing)
{
    size_t loaded = 12345;
    EXPECT_EQ(Load("nosuchfile", &loaded), nullptr);
    EXPECT_EQ(loaded, 0u);
    const fs::path target = MakeTempFolder("missing") / "out.bin";
    EXPECT_EQ(WriteScrambledFile("nosuchfile", target.c_str()), 0);
    EXPECT_FALSE(fs::exists(target)) << "no target is made for a missing data file";
    EXPECT_EQ(ReadScrambledData(nullptr), nullptr);
}

TEST(DataLoader, UnreadableDataFileIsAFailure)
{
    // A folder opens for reading but cannot be read.
    fs::create_directories(HomeFolder() / "folder.kwp");
    EXPECT_EQ(Load("folder"), nullptr);
    const fs::path target = MakeTempFolder("unreadable") / "out.bin";
    EXPECT_EQ(WriteScrambledFile("folder", target.c_str()), 0);
    EXPECT_FALSE(fs::exists(target));
}

TEST(DataLoader, TargetThatCannotBeOpenedGivesZero)
{
    StoreDataFile("gp", Plain(10));
    const fs::path target = MakeTempFolder("nofolder") / "missing-folder" / "out.bin";
    EXPECT_EQ(WriteScrambledFile("gp", target.c_str()), 0);
}

TEST(DataLoader, FailedWriteGivesZero)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    StoreDataFile("msve", Plain(5000));
    EXPECT_EQ(WriteScrambledFile("msve", "/dev/full"), 0);
    EXPECT_TRUE(fs::exists("/dev/full")) << "only a regular target is removed after a failure";
}

namespace {

// The installed data folder of a test; the check is off again at the end.
class InstalledData : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_install = MakeTempFolder("install");
        SetInstalledDataFolder((m_install.string() + "/").c_str());
    }
    void TearDown() override { SetInstalledDataFolder(""); }
    void Install(const char* name, const std::vector<unsigned char>& plain)
    {
        WriteFileBytes(m_install / (std::string(name) + ".kwp"), Scrambled(plain));
    }
    fs::path m_install;
};

} // namespace

// A data file of the program folder cut to half its size: the read gets the
// whole content, the user is told once, the cut file is kept aside and the
// installed one takes its place.
TEST_F(InstalledData, AHalvedDataFileIsCopiedAgainFromTheInstall)
{
    const auto plain = Plain(5000);
    Install("bdcd7", plain);
    const auto stored = Scrambled(plain);
    const std::vector<unsigned char> halved(stored.begin(), stored.begin() + 2500);
    const fs::path file = HomeFolder() / "bdcd7.kwp";
    WriteFileBytes(file, halved);

    testing_support::ScopedMessageBoxAnswers answers;
    size_t length = 0;
    LoadedData data = Load("bdcd7", &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), data.get()));
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("数据文件 " + file.string() + " 已损坏, 已从安装目录重新复制; 原文件已另存为 " +
                                               file.string() + ".bad."));
    EXPECT_EQ(ReadFileBytes(file.string() + ".bad"), halved);
    EXPECT_EQ(ReadFileBytes(file), stored);

    // Sound now: read and written out again without a word.
    const fs::path target = MakeTempFolder("restored") / "out.bin";
    EXPECT_EQ(WriteScrambledFile("bdcd7", target.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(target), plain);
    EXPECT_EQ(answers.Asked().size(), 1u);
}

// Written out through the other loader, a damaged file is mended alike; one
// that matches the install, and one the install does not have, are left as
// they are; a missing one stays missing (its callers say so).
TEST_F(InstalledData, OnlyAFileThatDiffersFromTheInstalledOneIsMended)
{
    Install("glcd7", Plain(800));
    Install("same7", Plain(300));
    Install("gone7", Plain(300));
    WriteFileBytes(HomeFolder() / "glcd7.kwp", Scrambled(Plain(700)));
    StoreDataFile("same7", Plain(300));
    StoreDataFile("own7", Plain(40));
    fs::remove(HomeFolder() / "gone7.kwp");

    testing_support::ScopedMessageBoxAnswers answers;
    const fs::path target = MakeTempFolder("mended") / "out.bin";
    EXPECT_EQ(WriteScrambledFile("glcd7", target.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(target), Plain(800));
    EXPECT_EQ(answers.Asked().size(), 1u);

    EXPECT_NE(Load("same7"), nullptr);
    EXPECT_NE(Load("own7"), nullptr);
    EXPECT_EQ(Load("gone7"), nullptr);
    EXPECT_EQ(answers.Asked().size(), 1u);
    EXPECT_FALSE(fs::exists(HomeFolder() / "same7.kwp.bad"));
    EXPECT_FALSE(fs::exists(HomeFolder() / "gone7.kwp"));
}
