/*
 * Checks that a save through the atomic file functions replaces its target whole or leaves it as
 * it was, after a kill, on a full disk, with rival writers and in batches. New content goes to a
 * temporary file beside the target, named after it plus ".tmp" and a suffix, and takes the
 * target's place only when complete. For streams the path is AtomicFileOpen, then either
 * AtomicFileCommit or AtomicFileAbandon. Most tests end by listing the folder, since a finished or
 * failed save must leave no temporary behind.
 */
#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Handles.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::MakeTempFolder;
using testing_support::ReadFileBytes;

std::vector<unsigned char> Filled(unsigned char byte, size_t size)
{
    return std::vector<unsigned char>(size, byte);
}

// Every name in the folder but the target's: leftovers of the writes.
std::vector<std::string> Leftovers(const fs::path& dir, const std::string& keep)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != keep)
            names.push_back(e.path().filename().string());
    return names;
}

// Whole old or whole new, never a mix or a cut.
bool IsOneOf(const std::vector<unsigned char>& bytes, const std::vector<std::vector<unsigned char>>& contents)
{
    // Compares length and content, so a new file with the tail of a longer old one does not pass.
    for (const auto& c : contents)
        if (bytes == c)
            return true;
    return false;
}

TEST(AtomicFileTest, AKillWhileSavingLeavesTheOldOrTheNewFileWhole)
{
    const fs::path dir = MakeTempFolder("atomic-kill");
    const std::string path = (dir / "user.iml").string();
    // The two differ in both byte and length, so a mixture or a cut shows either way.
    const std::vector<std::vector<unsigned char>> contents = {Filled('a', 300000), Filled('b', 200000)};
    // The file has to exist before the first kill, or a save cut short would leave nothing to
    // compare.
    ASSERT_TRUE(FileBufferWriteAtomic(path.c_str(), contents[0].data(), contents[0].size()));
    for (size_t steps : {1, 2, 3, 5, 8, 13}) {
        ASSERT_TRUE(testing_support::KillAfterSteps(
            [&](int i) {
                // Even steps write the 300,000 bytes of 'a', odd ones the 200,000 of 'b', so
                // successive saves always change the content.
                const auto& c = contents[size_t(i) % 2];
                FileBufferWrite(c.data(), c.size(), path.c_str());
            },
            steps));
        EXPECT_TRUE(IsOneOf(ReadFileBytes(path), contents)) << "killed after " << steps << " saves";
    }
    RemoveStaleAtomicTemps(path.c_str());
    EXPECT_EQ(Leftovers(dir, "user.iml"), std::vector<std::string>{});
}

TEST(AtomicFileTest, AFullDiskFailsTheSaveAndKeepsTheOldFile)
{
    const fs::path dir = MakeTempFolder("atomic-full");
    const std::string path = (dir / "center.dat").string();
    const auto old = Filled('o', 1000);
    ASSERT_TRUE(FileBufferWriteAtomic(path.c_str(), old.data(), old.size()));
    const auto big = Filled('n', 64 * 1024);
    CString why;
    {
        // Files may grow to 4096 bytes while this object lives, so the 65,536-byte saves fail. The
        // block ends before the checks, which run without the limit.
        testing_support::ScopedFileSizeLimit full(4096);
        EXPECT_FALSE(FileBufferWriteAtomic(path.c_str(), big.data(), big.size(), &why));
        EXPECT_FALSE(FileBufferWrite(big.data(), big.size(), path.c_str()));
    }
    EXPECT_NE(why.Find("cannot write"), -1) << why.GetString();
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(Leftovers(dir, "center.dat"), std::vector<std::string>{});
}

TEST(AtomicFileTest, WritersOfOneFileAtOnceEachWriteAWholeFile)
{
    // A fixed temporary name would let two saves write into one file.
    const fs::path dir = MakeTempFolder("atomic-together");
    const std::string path = (dir / "shared.bin").string();
    const std::vector<std::vector<unsigned char>> contents = {Filled('x', 256 * 1024), Filled('y', 128 * 1024)};
    // Both threads add to it, hence atomic.
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (const auto& c : contents)
        writers.emplace_back([&] {
            // Each writer saves 40 times, and every save that fails adds one to the count.
            for (int i = 0; i < 40; ++i)
                failures += !FileBufferWrite(c.data(), c.size(), path.c_str());
        });
    // The threads use contents, path and failures by reference, so they must end before these are
    // read or go out of scope.
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(failures, 0);
    // Whichever save came last wins; either content is right as long as it is whole.
    EXPECT_TRUE(IsOneOf(ReadFileBytes(path), contents));
    EXPECT_EQ(Leftovers(dir, "shared.bin"), std::vector<std::string>{});
}

TEST(AtomicFileTest, AStreamIsCommittedWholeOrNotAtAll)
{
    const fs::path dir = MakeTempFolder("atomic-stream");
    const std::string path = (dir / "export.kml").string();
    const auto old = Filled('o', 10);
    ASSERT_TRUE(FileBufferWriteAtomic(path.c_str(), old.data(), old.size()));
    ::chmod(path.c_str(), 0640);

    // The stream writes to a temporary file, so the target keeps its ten old bytes until the
    // commit.
    std::FILE* file = AtomicFileOpen(path.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("<kml/>", file);
    EXPECT_EQ(ReadFileBytes(path), old) << "nothing shows before the commit";
    ASSERT_TRUE(AtomicFileCommit(file));
    EXPECT_EQ(ReadFileBytes(path), (std::vector<unsigned char>{'<', 'k', 'm', 'l', '/', '>'}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mode set by chmod on the old file must carry over to the file that replaces it.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the user's permissions stay";

    file = AtomicFileOpen(path.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("abandoned", file);
    // Ends the stream without touching the target, which keeps the six bytes of "<kml/>".
    AtomicFileAbandon(file);
    EXPECT_EQ(ReadFileBytes(path).size(), 6u);

    // A cut stream is no file.
    file = AtomicFileOpen(path.c_str());
    ASSERT_NE(file, nullptr);
    CString why;
    {
        testing_support::ScopedFileSizeLimit full(4096);
        // Twenty lines make 20,000 bytes against a limit of 4096. The results of fputs are ignored
        // here, so the commit itself has to notice that the stream was cut.
        const std::string line(1000, 'p');
        for (int i = 0; i < 20; ++i)
            std::fputs(line.c_str(), file);
        EXPECT_FALSE(AtomicFileCommit(file, &why));
    }
    EXPECT_FALSE(why.IsEmpty());
    EXPECT_EQ(ReadFileBytes(path).size(), 6u);
    EXPECT_EQ(Leftovers(dir, "export.kml"), std::vector<std::string>{});

    // The folder "no" does not exist, so there is nowhere to put the temporary file.
    EXPECT_EQ(AtomicFileOpen((dir / "no" / "x.kml").string().c_str()), nullptr);
    // A null stream is refused, so the result of a failed open can be passed on to the commit.
    EXPECT_FALSE(AtomicFileCommit(nullptr));
}

// The file's last change set to years ago.
void Age(const fs::path& path)
{
    // Access time and modification time, in seconds since 1970; this value falls in 2001.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A temporary file as a dead write left it (old: its last change long ago).
void PlantTemp(const fs::path& path, bool old)
{
    testing_support::WriteFileBytes(path, {1, 2, 3});
    // Must come after the write, which sets the time to now.
    if (old)
        Age(path);
}

// A write cleans what dead writes to its own file left, and nothing else:
// not another file's, not one changed lately, not one a writer holds, not a
// name that only looks alike.
TEST(AtomicFileTest, AWriteRemovesOnlyItsOwnDeadTemporaries)
{
    const fs::path dir = MakeTempFolder("atomic-stale");
    const std::string path = (dir / "track.kml").string();
    // A temporary of this target has six letters or digits after ".tmp". "-old12" has six
    // characters but a hyphen, and "Ab12Cd9" has seven, so both are strangers however old they
    // are.
    PlantTemp(dir / "track.kml.tmpAb12Cd", true);
    PlantTemp(dir / "track.kml.tmpZZ99zz", true);
    PlantTemp(dir / "other.kml.tmpAb12Cd", true);
    PlantTemp(dir / "track.kml.tmpYoung1", false);
    PlantTemp(dir / "track.kml.tmpHeld12", true);
    PlantTemp(dir / "track.kml.tmp-old12", true);
    PlantTemp(dir / "track.kml.tmpAb12Cd9", true);
    // Opened only to hold a lock on it. The flock belongs to this descriptor, so the clean-up,
    // opening the file for itself, finds it locked even within one process.
    UniqueFd held(::open((dir / "track.kml.tmpHeld12").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    const auto bytes = Filled('n', 100);
    ASSERT_TRUE(FileBufferWriteAtomic(path.c_str(), bytes.data(), bytes.size()));
    auto left = Leftovers(dir, "track.kml");
    std::sort(left.begin(), left.end());
    // Of the seven planted files only Ab12Cd and ZZ99zz go: they carry the target's name, are old
    // and are held by nobody.
    EXPECT_EQ(left, (std::vector<std::string>{"other.kml.tmpAb12Cd", "track.kml.tmp-old12", "track.kml.tmpAb12Cd9",
                                              "track.kml.tmpHeld12", "track.kml.tmpYoung1"}));
    EXPECT_EQ(ReadFileBytes(path), bytes);

    // Once its writer is gone, the held one goes with the next clean-up.
    held.reset();
    // The file was old all along; only the lock kept it, and closing the descriptor released that.
    RemoveStaleAtomicTemps(path.c_str());
    EXPECT_FALSE(fs::exists(dir / "track.kml.tmpHeld12"));
    EXPECT_TRUE(fs::exists(dir / "other.kml.tmpAb12Cd"));
}

// A stream's temporary file is held while it is written, however long.
TEST(AtomicFileTest, AnOpenStreamIsNotTakenForADeadWrite)
{
    const fs::path dir = MakeTempFolder("atomic-held");
    const std::string path = (dir / "big.dxf").string();
    std::FILE* file = AtomicFileOpen(path.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("0\nSECTION\n", file);
    // Gets the text to disk before the time is set back, so that no late write of it makes the
    // file look recent again.
    std::fflush(file);
    const auto temps = Leftovers(dir, "big.dxf");
    // The suffix is not known beforehand, so the temporary is found by listing the folder.
    ASSERT_EQ(temps.size(), 1u);
    Age(dir / temps[0]); // as if written to for years
    std::fputs("0\nSECTION\n", file);
    RemoveStaleAtomicTemps(path.c_str());
    const auto other = Filled('o', 10);
    // A second save to the same path cleans up too, and must also leave the open stream's file
    // alone.
    EXPECT_TRUE(FileBufferWriteAtomic(path.c_str(), other.data(), other.size()));
    EXPECT_TRUE(fs::exists(dir / temps[0]));
    // The stream was opened first but is committed last, so it replaces what the other save wrote.
    EXPECT_TRUE(AtomicFileCommit(file));
    EXPECT_EQ(Leftovers(dir, "big.dxf"), std::vector<std::string>{});
}

} // namespace

TEST(AtomicFileTest, ABatchWritesEachFileWholeAndKeepsTheOnesThatFail)
{
    const fs::path dir = MakeTempFolder("atomic-batch");
    testing_support::WriteFileBytes(dir / "old.bin", Filled('o', 10));
    const std::vector<ATOMIC_FILE_WRITE> files = {
        {(dir / "a.bin").string(), std::string(5000, 'a')},
        {(dir / "old.bin").string(), std::string(20, 'n')},
        {(dir / "missing" / "c.bin").string(), "c"}, // no such folder
        {(dir / "b.bin").string(), ""},
    };
    CString error;
    // Three of the four are written. The failure is third in the list, so b.bin after it shows
    // that the batch goes on.
    EXPECT_EQ(FileBuffersWriteAtomic(files, &error), 3u);
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(ReadFileBytes(dir / "a.bin"), Filled('a', 5000));
    EXPECT_EQ(ReadFileBytes(dir / "old.bin"), Filled('n', 20));
    EXPECT_TRUE(fs::exists(dir / "b.bin"));
    // Empty content makes an empty file; it is not skipped.
    EXPECT_EQ(fs::file_size(dir / "b.bin"), 0u);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // No file has an empty name, so this lists the whole folder.
    std::vector<std::string> names = Leftovers(dir, "");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b.bin", "old.bin"}));
}

TEST(AtomicFileTest, ABatchOfMoreFilesThanTheProcessMayOpenIsWrittenWhole)
{
    // A desktop session allows 1,024 open files; an import keeps thousands
    // of pictures in one batch. Here the limit is 64 and the batch 300.
    const fs::path dir = MakeTempFolder("atomic-many");
    std::vector<ATOMIC_FILE_WRITE> files;
    // Each file has its own length and letter: number 37 has 137 bytes of 'l', as 37 % 26 is 11. A
    // mix-up between files would show.
    for (int i = 0; i < 300; ++i)
        files.push_back({(dir / ("p" + std::to_string(i) + ".png")).string(), std::string(size_t(100 + i), char('a' + i % 26))});
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // Lowers only the soft limit, which a process may raise again up to the hard one.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    CString error;
    const size_t written = FileBuffersWriteAtomic(files, &error);
    // Put back before the checks, so that a failing one cannot leave later tests with 64
    // descriptors.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(written, files.size()) << error.GetString();
    // Samples nine of the files, from 0 to 296; the count below covers the rest and shows that no
    // temporary stayed.
    for (int i = 0; i < 300; i += 37)
        EXPECT_EQ(ReadFileBytes(dir / ("p" + std::to_string(i) + ".png")), Filled((unsigned char)('a' + i % 26), size_t(100 + i)));
    EXPECT_EQ(Leftovers(dir, "").size(), files.size());
}
