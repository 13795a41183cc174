/*
 * Checks that one name lets one running program in at a time, with real second processes beside
 * the test process. The tests claim a name here through InstallDataLoaders or ClaimSingleInstance,
 * run the probe program with the same or another name, and judge it by its exit code and the
 * message boxes it prints. The tests do not give back the claims they take in this process, so
 * each uses a name of its own. The last test starts no process and only compares names computed
 * from folders.
 */
#include "app/shell/DataLoader.h"
#include "app/shell/SingleInstance.h"
#include "basekit/FileUtil.h"

#include "testing/Testing.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

const char* const MESSAGE = "\tOrvanta\n已经存在一个运行实例!";

// A name no other test run uses at the same time.
std::string UniqueName(const char* what) { return std::string("KelvarTest-") + what + "-" + std::to_string(::getpid()); }

struct ProbeResult {
    int exitCode = -1;
    QString output;
};

ProbeResult RunProbe(const std::string& name)
{
    QProcess probe;
    probe.start(SINGLE_INSTANCE_PROBE, {QString::fromStdString(name), QString::fromUtf8(MESSAGE)});
    // EXPECT, since gtest's ASSERT macros cannot stand in a function that returns a value. Without
    // "hold" the probe ends by itself, so the 30 seconds are only a bound.
    EXPECT_TRUE(probe.waitForFinished(30000));
    return {probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput())};
}

} // namespace

TEST(SingleInstance, LockFileLivesInAFolderOfTheUser)
{
    const CString path = GetInstanceLockPath("KelvarHomeEx");
    ASSERT_FALSE(path.IsEmpty());
    // 18 is the length of the whole ending: the slash, 12 letters of the name and 5 characters of
    // ".lock".
    EXPECT_EQ(path.Right(18), "/KelvarHomeEx.lock");
}

TEST(SingleInstance, SecondProcessIsRefusedWithTheMessage)
{
    const std::string name = UniqueName("second");
    testing_support::ScopedMessageBoxAnswers answers;
    ASSERT_EQ(InstallDataLoaders(name.c_str(), MESSAGE), 0) << "the first instance starts";
    EXPECT_TRUE(answers.Asked().empty());
    // A successful claim also points the two loaders at the scrambled-file functions.
    EXPECT_EQ(LoadCryptData, &ReadScrambledData);
    EXPECT_EQ(LoadCryptFile, &WriteScrambledFile);

    const ProbeResult second = RunProbe(name);
    EXPECT_EQ(second.exitCode, 1);
    // The whole output is compared, so a second box or a changed type fails too.
    EXPECT_EQ(second.output, QString("box:%1:%2\n").arg(MB_OK).arg(QString::fromUtf8(MESSAGE)));

    // Another name is another program.
    const ProbeResult other = RunProbe(UniqueName("other"));
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_TRUE(other.output.isEmpty());
}

TEST(SingleInstance, LockIsFreedWhenTheHolderEnds)
{
    const std::string name = UniqueName("holder");
    QProcess holder;
    holder.start(SINGLE_INSTANCE_PROBE, {QString::fromStdString(name), QString::fromUtf8(MESSAGE), "hold"});
    // "held" is printed after the probe has its claim; trying before that would be a race between
    // the two processes.
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readAllStandardOutput(), "held\n");

    testing_support::ScopedMessageBoxAnswers answers;
    EXPECT_EQ(ClaimSingleInstance(name.c_str()), FALSE);

    // The probe reads stdin until its end, so closing the channel is what lets it leave.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_EQ(ClaimSingleInstance(name.c_str()), TRUE) << "the ended holder leaves the lock free";
    EXPECT_EQ(ClaimSingleInstance(name.c_str()), FALSE) << "a named mutex exists also for its own process";
    EXPECT_TRUE(answers.Asked().empty());
}

// The name follows the data folder: the same folder by another spelling is
// the same instance, another folder another one.
TEST(SingleInstance, NameFollowsTheDataFolder)
{
    const std::filesystem::path root = testing_support::MakeTempFolder("instance-name");
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");
    std::filesystem::create_directory_symlink(root / "a", root / "link");
    const CString a = GetInstanceName("KelvarHomeEx", (root / "a").string().c_str());
    EXPECT_EQ(a.Left(13), "KelvarHomeEx-");
    // The 13 characters of "KelvarHomeEx-" are followed by 16 more, whatever the folder's length.
    EXPECT_EQ(a.GetLength(), 13 + 16);
    const struct {
        std::string folder;
        bool same;
    } rows[] = {
        {(root / "a").string() + "/", true},
        {(root / "link").string(), true},
        {(root / "b" / ".." / "a").string(), true},
        {(root / "b").string(), false},
        {(root / "a" / "inner").string(), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GetInstanceName("KelvarHomeEx", row.folder.c_str()) == a, row.same) << row.folder;
}
