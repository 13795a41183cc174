/*
 * Checks CRegFile, a store of typed values under text keys that is kept in a binary file. Expected
 * files are built with ByteWriter: a 32-bit entry count, then for each entry its key, a tag byte
 * for the kind and the payload. Some tests plant such a file and open it, others set values and
 * compare the bytes written. A change reaches the disk by three routes, each covered here: an
 * explicit Update, a turn of the event loop, and the end of the store. The last tests put the
 * store under two threads at once and under a kill in mid-write.
 */
#include "opt/RegFile.h"

#include "ByteWriter.h"
#include "testing/Testing.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using Bytes = std::vector<unsigned char>;

namespace {

// Gives each test a folder of its own, so files such as bad0.krg from one test are not seen by
// another.
class RegFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = testing_support::MakeTempFolder("reg");
        // Has to happen before a store is opened, because the tests look for its files in m_home.
        // The final 1 replaces a value that is already set; with 0 the folder of the surrounding
        // process would stay in force.
        setenv("KELVAR_HOME", m_home.c_str(), 1);
    }
    // The environment belongs to the whole process, so the common home folder is put back for the
    // tests that run next.
    void TearDown() override { setenv("KELVAR_HOME", testing_support::HomeFolder().c_str(), 1); }
    fs::path File(const char* name) const { return m_home / name; }

    fs::path m_home;
    // Answers message boxes with OK in place of a user and records them; Asked() lets a test check
    // how many came up and with what text.
    testing_support::ScopedMessageBoxAnswers m_answers{{IDOK}};
};

} // namespace

// All twelve kinds: their tags and payloads on disk, and the values read back
// by a new store.
TEST_F(RegFileTest, EveryKindRoundTrips)
{
    // One row ties together the setter, the getter's expected result and the payload bytes on
    // disk, so a new kind needs just one new row.
    struct Kind {
        const char* key;
        BYTE tag;
        std::function<void(CRegFile&)> set;
        std::function<void(const CRegFile&)> check;
        Bytes payload;
    };
    CGdiFont song;
    song.SetData("1,-16777216,2,20,宋体");
    // The keys carry a leading zero so that table order is also the ascending key order of the
    // file; "k2" would sort behind "k10" and the expected bytes would no longer match. The row for
    // k05 sets 7 and expects 1, both in memory and as the stored byte.
    const Kind kinds[] = {
        {"k01", 1, [](CRegFile& r) { r.SetLong("k01", -123456); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetLong("k01", 0), -123456); }, ByteWriter().i32(-123456).bytes()},
        {"k02", 2, [](CRegFile& r) { r.SetString("k02", "北京 road"); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetString("k02", ""), CString("北京 road")); },
         ByteWriter().str("北京 road").bytes()},
        {"k03", 3, [](CRegFile& r) { r.SetPoint("k03", CPoint(-5, 7)); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetPoint("k03", CPoint()), CPoint(-5, 7)); },
         ByteWriter().i32(-5).i32(7).bytes()},
        {"k04", 4, [](CRegFile& r) { r.SetVec3Double("k04", {116.5, 39.9, 1200.25}); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetVec3Double("k04", {}), CVec3Temp<double>(116.5, 39.9, 1200.25)); },
         ByteWriter().f64(116.5).f64(39.9).f64(1200.25).bytes()},
        {"k05", 5, [](CRegFile& r) { r.SetBool("k05", 7); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetBool("k05", 0), 1); }, ByteWriter().u8(1).bytes()},
        {"k06", 6, [](CRegFile& r) { r.SetPointF("k06", Gdiplus::PointF(1.5f, -2.25f)); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetPointF("k06", {}), Gdiplus::PointF(1.5f, -2.25f)); },
         ByteWriter().f32(1.5f).f32(-2.25f).bytes()},
        {"k07", 7, [](CRegFile& r) { r.SetFloat("k07", 3.25f); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetFloat("k07", 0), 3.25f); }, ByteWriter().f32(3.25f).bytes()},
        {"k08", 8, [](CRegFile& r) { r.SetDouble("k08", -0.1); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetDouble("k08", 0), -0.1); }, ByteWriter().f64(-0.1).bytes()},
        {"k09", 9, [](CRegFile& r) { r.SetColor("k09", Gdiplus::Color(0x80102030u)); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetColor("k09", {}).GetValue(), 0x80102030u); },
         ByteWriter().u32(0x80102030u).bytes()},
        {"k10", 10, [&song](CRegFile& r) { r.SetFont("k10", song); },
         [](const CRegFile& r) { EXPECT_EQ(CString(r.GetFont("k10", CGdiFont()).GetData()), "1,-16777216,2,20,宋体"); },
         ByteWriter().font("宋体", 1, 0xff000000u, 2, 20).bytes()},
        {"k11", 11, [](CRegFile& r) { r.SetVectorInt("k11", {3, -1, 7}); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetVectorInt("k11"), (std::vector<int>{3, -1, 7})); },
         ByteWriter().i32(3).i32(3).i32(-1).i32(7).bytes()},
        {"k12", 12, [](CRegFile& r) { r.SetVec2Double("k12", {1e-7, -179.5}); },
         [](const CRegFile& r) { EXPECT_EQ(r.GetVec2Double("k12", {}), CVec2Temp<double>(1e-7, -179.5)); },
         ByteWriter().f64(1e-7).f64(-179.5).bytes()},
    };

    ByteWriter expected;
    expected.i32(12);
    {
        CRegFile store;
        store.Open("kinds%d.krg", 0);
        for (const auto& k : kinds) {
            k.set(store);
            expected.str(k.key).u8(k.tag).raw(k.payload.data(), k.payload.size());
        }
        // Read back before anything is written, which separates a fault in the setters and getters
        // from one in the file format.
        for (const auto& k : kinds)
            k.check(store);
        ASSERT_TRUE(store.Update());
    }
    EXPECT_EQ(ReadFileBytes(File("kinds0.krg")), expected.bytes());

    CRegFile reopened;
    reopened.Open("kinds%d.krg", 0);
    EXPECT_EQ(reopened.GetState(), CRegFile::stateOpened);
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.key);
        k.check(reopened);
    }
}

// Keys go to disk in ascending order of their code-page-936 bytes: "啊" (B0 A1)
// before "一" (D2 BB), although UTF-8 orders them the other way round.
TEST_F(RegFileTest, KeysAreWrittenInAscendingOrder)
{
    {
        // There is no Update here: the end of the block destroys the store, and that writes the
        // file compared below.
        CRegFile store;
        store.Open("order%d.krg", 0);
        // Set in a mixed order on purpose, so that insertion order cannot pass for sorted order.
        // Bytes decide, not letters: "B" (42) comes before "a" (61), and "a" before the longer
        // "a1".
        for (const char* key : {"一", "b", "啊", "a1", "B", "a"})
            store.SetLong(key, 1);
    }
    ByteWriter expected;
    expected.i32(6);
    for (const char* key : {"B", "a", "a1", "b", "啊", "一"})
        expected.str(key).u8(1).i32(1);
    EXPECT_EQ(ReadFileBytes(File("order0.krg")), expected.bytes());
}

// Damage in the second entry: the first entry stays, nothing after it is
// taken, and the next write holds the entries in memory.
TEST_F(RegFileTest, DamagedEntryEndsTheRead)
{
    // The bytes in second follow an intact first entry, so each case breaks the file at the same
    // place.
    struct Case {
        const char* name;
        Bytes second;
    };
    // The cut payload has tag 8, a double of 8 bytes, but only 4 follow. The long key announces 90
    // bytes and brings 2. The count 0x3fffffff asks for over a billion integers, about 4 GiB, with
    // 4 bytes left, so a count must be checked against the rest of the file before memory is taken
    // for it.
    const Case cases[] = {
        {"tag 13", ByteWriter().str("beta").u8(13).i32(0).bytes()},
        {"tag 0", ByteWriter().str("beta").u8(0).i32(0).bytes()},
        {"payload cut short", ByteWriter().str("beta").u8(8).i32(0).bytes()},
        {"key longer than the file", ByteWriter().u8(90).raw("be", 2).bytes()},
        {"vector count far beyond the bytes left", ByteWriter().str("beta").u8(11).i32(0x3fffffff).i32(1).bytes()},
        {"negative vector count", ByteWriter().str("beta").u8(11).i32(-1).i32(1).bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count says 2, so the reader does go on to the damaged entry instead of stopping
        // after "alpha".
        Bytes file = ByteWriter().i32(2).str("alpha").u8(1).i32(42).bytes();
        file.insert(file.end(), c.second.begin(), c.second.end());
        WriteFileBytes(File("bad0.krg"), file);
        {
            CRegFile store;
            store.Open("bad%d.krg", 0);
            EXPECT_EQ(store.GetLong("alpha", 0), 42);
            EXPECT_EQ(store.GetLong("beta", -1), -1);
            EXPECT_TRUE(store.GetVectorInt("beta").empty());
            EXPECT_EQ(store.GetState(), CRegFile::stateOpened);
            // Marks the store changed, so that its end rewrites the file. The new count is 2
            // again, this time for "alpha" and "gamma"; nothing of the damaged bytes is carried
            // along.
            store.SetLong("gamma", 5);
        }
        EXPECT_EQ(ReadFileBytes(File("bad0.krg")),
                  ByteWriter().i32(2).str("alpha").u8(1).i32(42).str("gamma").u8(1).i32(5).bytes());
    }
}

// Both entries are intact and carry the same key; the later one replaces the value of the earlier
// one during the read.
TEST_F(RegFileTest, LastOfDuplicateKeysWins)
{
    WriteFileBytes(File("dup0.krg"), ByteWriter().i32(2).str("k").u8(1).i32(1).str("k").u8(1).i32(2).bytes());
    CRegFile store;
    store.Open("dup%d.krg", 0);
    EXPECT_EQ(store.GetLong("k", 0), 2);
}

// Walks one store through its states: opened after the read, changed once a set alters a value,
// written after Update. A set that alters nothing leaves the state alone.
TEST_F(RegFileTest, ChangedStateRules)
{
    WriteFileBytes(File("state0.krg"), ByteWriter().i32(2).str("f").u8(7).f32(2.5f).str("on").u8(5).u8(9).bytes());
    CRegFile store;
    store.Open("state%d.krg", 0);
    EXPECT_EQ(store.GetBool("on", 0), 1); // any stored byte but 0 reads as 1

    // The file already holds 2.5 under this key, so there is nothing to save.
    store.SetFloat("f", 2.5f);
    EXPECT_EQ(store.GetState(), CRegFile::stateOpened);

    store.SetBool("b", 5);
    EXPECT_EQ(store.GetState(), CRegFile::stateChanged);
    ASSERT_TRUE(store.Update());
    EXPECT_EQ(store.GetState(), CRegFile::stateWritten);
    // The 5 set above was reduced to 1 before it was stored, so 1 is the same value and the state
    // stays as it is. The 0 that follows is a real change.
    store.SetBool("b", 1);
    EXPECT_EQ(store.GetState(), CRegFile::stateWritten);
    store.SetBool("b", 0);
    EXPECT_EQ(store.GetState(), CRegFile::stateChanged);

    // A NaN is never equal, not even to itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    store.SetFloat("f", nan);
    ASSERT_TRUE(store.Update());
    // The same NaN was written a moment ago, yet the comparison of old and new value fails, so the
    // store counts as changed again. Setting a NaN repeatedly therefore causes repeated writes.
    store.SetFloat("f", nan);
    EXPECT_EQ(store.GetState(), CRegFile::stateChanged);
    EXPECT_TRUE(std::isnan(store.GetFloat("f", 0)));
}

// Any value but 0 is reduced to 1 when it is set, not only when it is read, which the byte in the
// file proves.
TEST_F(RegFileTest, BoolIsStoredAsOne)
{
    {
        CRegFile store;
        store.Open("bool%d.krg", 0);
        store.SetBool("b", 5);
        EXPECT_EQ(store.GetBool("b", 0), 1);
    }
    EXPECT_EQ(ReadFileBytes(File("bool0.krg")), ByteWriter().i32(1).str("b").u8(5).u8(1).bytes());
}

// A new key set to an "empty" value is still a new entry.
TEST_F(RegFileTest, NewKeyWithEmptyValueMarksTheStoreChanged)
{
    const std::pair<const char*, std::function<void(CRegFile&)>> cases[] = {
        {"empty text", [](CRegFile& r) { r.SetString("k", ""); }},
        {"zero", [](CRegFile& r) { r.SetLong("k", 0); }},
        {"false", [](CRegFile& r) { r.SetBool("k", 0); }},
        {"zero point", [](CRegFile& r) { r.SetPointF("k", {}); }},
        {"empty vector", [](CRegFile& r) { r.SetVectorInt("k", {}); }},
    };
    for (const auto& [name, set] : cases) {
        SCOPED_TRACE(name);
        CRegFile store;
        store.Open("empty%d.krg", 0);
        set(store);
        EXPECT_EQ(store.GetState(), CRegFile::stateChanged);
    }
}

// The text handed out is the caller's own: a later change or the end of the
// store does not touch it.
TEST_F(RegFileTest, GetStringHandsOutAValue)
{
    // Held by pointer so that the store can be destroyed before the text it handed out is
    // compared.
    auto store = std::make_unique<CRegFile>();
    store->Open("text%d.krg", 0);
    const char* def = "默认";
    EXPECT_EQ(store->GetString("missing", def), CString(def));
    store->SetString("k", "first");
    const CString first = store->GetString("k", def);
    // A text that outgrows the old buffer would expose a getter that returns a pointer into the
    // store.
    store->SetString("k", "a second text, long enough to need a new buffer of its own");
    store.reset();
    EXPECT_EQ(first, CString("first"));
}

// A key has one value of one kind. A getter of another kind does not convert, and a setter of
// another kind replaces value and kind together.
TEST_F(RegFileTest, AnotherTypeUnderTheKeyGivesTheDefault)
{
    CRegFile store;
    store.Open("types%d.krg", 0);
    store.SetLong("k", 5);
    EXPECT_EQ(store.GetString("k", "d"), CString("d"));
    // The stored 5 would read as 1 if numbers were converted to booleans; the default 0 shows that
    // they are not.
    EXPECT_EQ(store.GetBool("k", 0), 0);
    store.SetString("k", "x");
    EXPECT_EQ(store.GetLong("k", -1), -1);
    EXPECT_EQ(store.GetString("k", "d"), CString("x"));
}

TEST_F(RegFileTest, SecondOpenDoesNothing)
{
    WriteFileBytes(File("one0.krg"), ByteWriter().i32(1).str("k").u8(1).i32(1).bytes());
    // Exists with a different value under the same key, so a second read would show up as 2.
    WriteFileBytes(File("two1.krg"), ByteWriter().i32(1).str("k").u8(1).i32(2).bytes());
    CRegFile store;
    store.Open("one%d.krg", 0);
    store.Open("two%d.krg", 1);
    // The number replaces %d in the name, and the result is looked up in the folder from
    // KELVAR_HOME.
    EXPECT_EQ(store.GetPath(), CString(File("one0.krg").string()));
    EXPECT_EQ(store.GetLong("k", 0), 1);
}

// A missing file is no error: the store opens empty, and Update succeeds without creating a file
// as long as nothing was set.
TEST_F(RegFileTest, MissingFileGivesAnEmptyStore)
{
    CRegFile store;
    store.Open("none%d.krg", 0);
    EXPECT_EQ(store.GetState(), CRegFile::stateOpened);
    EXPECT_EQ(store.GetLong("k", 9), 9);
    EXPECT_TRUE(store.Update()); // nothing changed, nothing to write
    EXPECT_FALSE(fs::exists(File("none0.krg")));
}

// A change reaches the file with the next turn of the event loop, not only
// when the store is deleted.
TEST_F(RegFileTest, ChangesAreWrittenSoonAfterwards)
{
    CRegFile store;
    store.Open("soon%d.krg", 0);
    store.SetLong("a", 1);
    store.SetLong("b", 2);
    // Setting a value does not write at once, so several changes in a row can share one write.
    EXPECT_FALSE(fs::exists(File("soon0.krg")));
    QCoreApplication::processEvents();
    EXPECT_EQ(store.GetState(), CRegFile::stateWritten);
    EXPECT_EQ(ReadFileBytes(File("soon0.krg")),
              ByteWriter().i32(2).str("a").u8(1).i32(1).str("b").u8(1).i32(2).bytes());
}

// A change made on a worker thread is written by the user-interface thread.
TEST_F(RegFileTest, ChangesFromAWorkerAreWrittenToo)
{
    CRegFile store;
    store.Open("worker%d.krg", 0);
    // The join comes first so that the change is complete before the event loop gets its single
    // turn.
    std::thread([&] { store.SetDouble("sun", 0.5); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(store.GetState(), CRegFile::stateWritten);
    EXPECT_EQ(ReadFileBytes(File("worker0.krg")), ByteWriter().i32(1).str("sun").u8(8).f64(0.5).bytes());
}

TEST_F(RegFileTest, FailedWriteIsReportedOnceAndKeepsTheChanges)
{
    // The folder makes the write fail on every attempt, while Open still yields a usable store.
    fs::create_directories(File("dir0.krg")); // a folder in the file's place
    CRegFile store;
    store.Open("dir%d.krg", 0);
    store.SetLong("k", 1);
    EXPECT_FALSE(store.Update());
    store.SetLong("k", 2);
    EXPECT_FALSE(store.Update());
    EXPECT_EQ(store.GetState(), CRegFile::stateChanged);
    EXPECT_EQ(store.GetLong("k", 0), 2);
    // Two failed writes, but one message: the user is not asked again for each later change. The
    // text names the file concerned.
    ASSERT_EQ(m_answers.Asked().size(), 1u);
    EXPECT_NE(m_answers.Asked()[0].text.Find("dir0.krg"), -1);
}

// Without Open there is no file to write to. Update reports failure but shows no message, and the
// store still counts as changed.
TEST_F(RegFileTest, StoreNeverOpenedWritesNothing)
{
    CRegFile store;
    store.SetLong("k", 1);
    EXPECT_EQ(store.GetState(), CRegFile::stateChanged);
    EXPECT_FALSE(store.Update());
    EXPECT_TRUE(m_answers.Asked().empty());
}

// Two workers read and write theRegFile while the user-interface thread
// writes it out: every value ends as last set, in memory and on disk.
TEST_F(RegFileTest, TwoThreadsAtOnce)
{
    theRegFile = new CRegFile;
    theRegFile->Open("Kelvar%d.krg", 0);
    // Each worker runs through its 40 keys 500 times.
    constexpr int kRounds = 20000, kKeys = 40;
    std::atomic<int> done{0};
    std::atomic<int> wrong{0};
    auto worker = [&](int id) {
        for (int n = 0; n < kRounds; ++n) {
            CString key;
            key.Format("t%d.%d", id, n % kKeys);
            theRegFile->SetLong(key, n);
            // The key contains the thread's number, so no other thread writes it and the value
            // must be exactly the one just set.
            if (theRegFile->GetLong(key, -1) != n)
                ++wrong;
            CString text;
            text.Format("thread %d round %d", id, n);
            // Both workers write this key, so either one's text may come back. Only the common
            // first 7 characters can be checked; a half-replaced text would break them.
            theRegFile->SetString("shared", text);
            const CString seen = theRegFile->GetString("shared", "");
            if (seen.Left(7) != CString("thread "))
                ++wrong;
            // Lengths run from 0 to 16, so a longer list can only come from a vector read while it
            // was being replaced.
            theRegFile->SetVectorInt("list", std::vector<int>(size_t(n % 17), id));
            const std::vector<int> list = theRegFile->GetVectorInt("list");
            if (list.size() > 16)
                ++wrong;
        }
        ++done;
    };
    std::thread a(worker, 0), b(worker, 1);
    // Writes go on while the workers change values, which is the overlap under test; it runs here
    // because this is the user-interface thread.
    while (done < 2) {
        theRegFile->Update();
        QCoreApplication::processEvents();
    }
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    // The workers have ended, so this last write holds their final values. The pointer is cleared
    // afterwards because it is global.
    delete theRegFile;
    theRegFile = nullptr;

    CRegFile reopened;
    reopened.Open("Kelvar%d.krg", 0);
    for (int id = 0; id < 2; ++id) {
        for (int k = 0; k < kKeys; ++k) {
            CString key;
            key.Format("t%d.%d", id, k);
            // The last round that used key k. For k = 3 it is 20000 - 40 + 3 = 19963, and 19963 %
            // 40 is 3 again. This holds only while kRounds is a multiple of kKeys.
            const int last = kRounds - kKeys + k;
            EXPECT_EQ(reopened.GetLong(key, -1), last) << key.GetString();
        }
    }
}

// A process killed at any moment of a write leaves the old file or the new
// one, each whole.
TEST_F(RegFileTest, KillWhileWritingLeavesAWholeFile)
{
    // The two texts differ greatly in length, so a file mixed from an old and a new write could
    // not pass as either.
    const CString shortText = "short", longText = CString(std::string(3000, 'x'));
    for (int round = 0; round < 30; ++round) {
        CRegFile writer;
        writer.Open("kill%d.krg", 0);
        // The step count runs from 1 to 7 over the rounds, so the kill meets files of both
        // lengths. The number and the text of one step belong together: an odd number goes with
        // the long text.
        ASSERT_TRUE(testing_support::KillAfterSteps(
            [&](int i) {
                writer.SetLong("n", i);
                writer.SetString("text", i % 2 ? longText : shortText);
                writer.Update();
            },
            size_t(1 + round % 7)));

        CRegFile store;
        store.Open("kill%d.krg", 0);
        const long n = store.GetLong("n", -1);
        // The default is -1, so this fails if the file is missing or its first entry cannot be
        // read.
        ASSERT_GE(n, 0) << "round " << round;
        // The number alone tells which text must be beside it: with n = 5 the long one, with n = 4
        // the short one.
        EXPECT_EQ(store.GetString("text", ""), n % 2 ? longText : shortText) << "round " << round;
        // Looked for after the new store has opened; by then no temporary file of an interrupted
        // write may be left in the folder.
        for (const auto& entry : fs::directory_iterator(m_home))
            EXPECT_EQ(entry.path().filename().string().find("kill0.krg.tmp"), std::string::npos) << entry.path();
    }
}
