// The binders: once per process, whole tables, one binder at a time, and the
// end of the program when a library is missing. Each check runs in a fresh
// process (a death-test child), where no table is bound yet.

#include "assetlib/CPL.h"
#include "assetlib/FreeImage.h"
#include "assetlib/GDAL.h"
#include "assetlib/LibraryBinder.h"
#include "assetlib/OGR.h"
#include "assetlib/OSR.h"
#include "assetlib/ResMgr.h"
#include "assetlib/SQLite.h"
#include "assetlib/VTF.h"
#include "testing/Testing.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

class BindingTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test binary anew for each EXPECT_EXIT instead of only
    // forking, so tables bound in the parent are null in the child. The child replays the test
    // body up to its own EXPECT_EXIT, so nothing ahead of that may bind a library.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A fresh process ends without the test main's clean-up: its home goes here.
void RemoveChildHome()
{
    // With an error code the removal does not throw; a home that is already gone or cannot be
    // removed does not change the child's result.
    std::error_code ec;
    std::filesystem::remove_all(testing_support::HomeFolder(), ec);
}

// Ends the fresh process: 0 when every check held, else the first failed one.
[[noreturn]] void Finish(const std::vector<bool>& checks)
{
    RemoveChildHome();
    for (size_t i = 0; i < checks.size(); ++i)
        if (!checks[i]) {
            std::fprintf(stderr, "check %zu failed\n", i);
            std::fflush(stderr);
            // The exit code names the failed check: the third one, index 2, ends with 12. Starting
            // at 10 keeps these codes apart from 1, which is how the program ends when a library
            // is lost. _Exit skips static destructors and exit handlers, so the home has to be
            // removed beforehand.
            std::_Exit(int(10 + i));
        }
    std::_Exit(0);
}

// Counts the loads of files whose path holds a given part and refuses the
// files named as missing; everything else goes to the system loader.
struct CountingLoader {
    std::atomic<int> opens{0};
    // Left empty, counted counts nothing and missing refuses nothing; the empty test matters
    // because strstr finds an empty string in every path.
    std::string counted;
    std::string missing;
    // Slept before each symbol look-up, to stretch a binding long enough for another thread to
    // meet it.
    std::chrono::microseconds lookupDelay{0};

    // The installed functions keep a pointer to this object, so it has to outlive every later
    // binding; the tests make it static for that reason.
    void Install()
    {
        CLibraryLoader system = SystemLibraryLoader();
        SetLibraryLoader({
            [this, system](const char* path) -> void* {
                // Counted before the refusal below, so a file that matches both strings adds to
                // opens although it is not loaded.
                if (!counted.empty() && std::strstr(path, counted.c_str()))
                    ++opens;
                if (!missing.empty() && std::strstr(path, missing.c_str()))
                    return nullptr;
                return system.open(path);
            },
            [this, system](void* library, const char* name) {
                if (lookupDelay.count())
                    std::this_thread::sleep_for(lookupDelay);
                return system.lookup(library, name);
            },
        });
    }
};

// Message boxes are answered OK and written to stderr, where the parent
// process reads them.
std::atomic<int> boxesAsked{0};
void AnswerBoxesOnStderr()
{
    // The box number is raised before printing, so the first box reads "box 1: ...", the form the
    // parent matches.
    SetMessageBoxAnswerer([](const MessageBoxRequest& r) {
        RemoveChildHome();  // the program ends after the box
        std::fprintf(stderr, "box %d: %s\n", ++boxesAsked, r.text.GetString());
        return IDOK;
    });
}

// Reads the pointers as they are at the moment of the call, so it has to be called again after a
// binding to see the change. The list is kept by hand: a pointer added to GDAL is checked only
// once it is added here too. AllRegister stays first, as one test reads index 0 as the sign of an
// unbound table.
std::vector<void*> GdalPointers()
{
    auto p = [](auto f) { return reinterpret_cast<void*>(f); };
    return {p(GDAL::AllRegister), p(GDAL::GetDriverCount), p(GDAL::GetDriver), p(GDAL::GetDriverByName),
            p(GDAL::DestroyDriverManager), p(GDAL::GetDriverShortName), p(GDAL::GetDriverLongName),
            p(GDAL::GetDriverHelpTopic), p(GDAL::GetDriverCreationOptionList), p(GDAL::Create), p(GDAL::Open),
            p(GDAL::Close), p(GDAL::FlushCache), p(GDAL::DatasetRasterIO), p(GDAL::GetRasterCount),
            p(GDAL::GetRasterXSize), p(GDAL::GetRasterYSize), p(GDAL::GetRasterBand), p(GDAL::GetRasterNoDataValue),
            p(GDAL::SetProjection), p(GDAL::GetProjectionRef), p(GDAL::SetGeoTransform), p(GDAL::GetGeoTransform),
            p(GDAL::CreateGenImgProjTransformer2), p(GDAL::SuggestedWarpOutput2),
            p(GDAL::SetGenImgProjTransformerDstGeoTransform), p(GDAL::GenImgProjTransform),
            p(GDAL::DestroyGenImgProjTransformer), p(GDAL::CreateApproxTransformer),
            p(GDAL::DestroyApproxTransformer), p(GDAL::ApproxTransform), p(GDAL::CreateWarpOperation),
            p(GDAL::DestroyWarpOperation), p(GDAL::CreateWarpOptions), p(GDAL::DestroyWarpOptions),
            p(GDAL::ChunkAndWarpImage)};
}

bool AllSet(const std::vector<void*>& pointers)
{
    for (void* p : pointers)
        if (!p)
            return false;
    return true;
}

struct BinderCase {
    const char* name;
    const char* file;            // part of the library's path
    std::function<void()> bind;  // runs the binder (or the wrapper that runs it)
    // A marker alone could be set while the rest is still missing; testing the last pointer as
    // well shows that the binding ran to its end.
    std::function<bool()> bound; // the table's marker and last pointer
};

// SQLite's LoadModule is private and so is reached through OpenDB, with an in-memory database that
// leaves no file. OSR is likewise driven by Create, and its bound test also expects CPL::Free to
// be set.
std::vector<BinderCase> BinderCases()
{
    return {
        {"CPL", "libgdal", [] { CPL::LoadModule(); }, [] { return CPL::Free && CPL::SetConfigOption; }},
        {"GDAL", "libgdal", [] { GDAL::LoadModule(); }, [] { return AllSet(GdalPointers()); }},
        {"OGR", "libgdal", [] { OGR::LoadModule(); }, [] { return OGR::RegisterAll && OGR::GetDriverName; }},
        {"OSR", "libgdal",
         [] {
             void* srs = OSR::Create();  // binds before the destroy pointer is read
             OSR::DestroySpatialReference(srs);
         },
         [] { return OSR::NewSpatialReference && OSR::SetFromUserInput && CPL::Free; }},
        {"SQLite", "libsqlite3",
         [] {
             sqlite3* db = nullptr;
             SQLite::OpenDB(":memory:", &db);
             SQLite::close(db);
         },
         [] { return SQLite::open && SQLite::free_table; }},
        {"FreeImage", "libfreeimage", [] { FreeImage::LoadModule(); },
         [] { return FreeImage::GetFileType && FreeImage::GetBits; }},
    };
}

} // namespace

TEST_F(BindingTest, SecondCallLoadsNothingMore)
{
    for (const BinderCase& c : BinderCases()) {
        SCOPED_TRACE(c.name);
        auto check = [&c] {
            static CountingLoader loader;
            loader.counted = c.file;
            loader.Install();
            c.bind();
            // The first bind needs one matching open or more, since a binder may try several
            // paths. What counts is that the second bind adds none: if first is 1, opens must
            // still be 1 afterwards.
            const int first = loader.opens;
            const bool boundFirst = c.bound();
            c.bind();
            Finish({first >= 1, boundFirst, loader.opens == first, c.bound()});
        };
        EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
    }
}

// GDAL::LoadModule returns a result, and it must be 1 both on the call that binds and on the later
// one that finds the table ready. The null AllRegister pointer read beforehand proves that the
// first call had work to do.
TEST_F(BindingTest, GdalBinderReportsBoundOnEveryCall)
{
    auto check = [] {
        const bool unbound = GdalPointers()[0] == nullptr;
        const bool first = GDAL::LoadModule() == 1;
        Finish({unbound, first, GDAL::LoadModule() == 1});
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST_F(BindingTest, TwoThreadsRacingBothSeeTheWholeTable)
{
    auto check = [] {
            // Slow look-ups keep the first binder busy while the second arrives.
            static CountingLoader loader;
            loader.counted = "libgdal";
            // At 2 ms a look-up, the 36 pointers listed in GdalPointers take at least 72 ms, ample
            // time for the second thread to arrive in the middle.
            loader.lookupDelay = std::chrono::microseconds(2000);
            loader.Install();
            // Holds each thread until both are running, so neither finishes binding before the
            // other has started.
            std::latch start(2);
            std::atomic<bool> sawAll[2] = {false, false};
            std::atomic<int> results[2] = {0, 0};
            auto racer = [&](int i) {
                start.arrive_and_wait();
                results[i] = GDAL::LoadModule();
                // Read straight after this thread's own call returns. A binder that let the second
                // thread go on seeing a marker set too early would leave null pointers here.
                sawAll[i] = AllSet(GdalPointers());
            };
            std::thread a(racer, 0), b(racer, 1);
            a.join();
            b.join();
            // One open in all shows that the second thread waited for the first and did not bind
            // again.
            Finish({results[0] == 1, results[1] == 1, sawAll[0], sawAll[1], loader.opens == 1});
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST_F(BindingTest, BindersTakeTheResLockWhenItExists)
{
    auto check = [] {
            theRes = new CResMgr;
            // -1 means the opener never ran; then the held check fails as well, rather than
            // passing by default.
            static std::atomic<int> heldByBinder{-1};
            CLibraryLoader system = SystemLibraryLoader();
            SetLibraryLoader({
                [system](const char* path) {
                    // Another thread cannot take theRes while the binder runs.
                    std::thread probe([] {
                        // The lock is re-entrant, so only another thread can tell that it is
                        // taken. TryLock is needed because a blocking lock would wait for the
                        // binder while the binder waits in join for this thread.
                        const bool free = theRes->TryLock();
                        if (free)
                            theRes->Unlock();
                        heldByBinder = free ? 0 : 1;
                    });
                    probe.join();
                    return system.open(path);
                },
                system.lookup,
            });
            OGR::LoadModule();
            const bool held = heldByBinder == 1;
            const bool freeAfter = theRes->TryLock();
            if (freeAfter)
                theRes->Unlock();
            Finish({held, freeAfter, OGR::GetDriverCount != nullptr});
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

// One binder with its library refused, and the message the user has to be shown.
struct MissingCase {
    const char* name;
    const char* missing;  // part of the refused path; empty: the real file is absent
    std::function<void()> bind;
    const char* message;
};

TEST_F(BindingTest, MissingLibraryTellsTheUserAndEndsWithFailure)
{
    const std::vector<MissingCase> cases = {
        {"CPL", "libgdal", [] { CPL::LoadModule(); }, "gdal lost"},
        {"OGR", "libgdal", [] { OGR::LoadModule(); }, "gdal lost"},
        {"GDAL wrapper", "libgdal",
         [] {
             // GDAL::LoadModule only returns 0 when its library is missing, so this case goes
             // through a wrapper that does tell the user. The library fails first, so no x.tif has
             // to exist.
             double gt[6];
             CString projection;
             GDAL::GetGeoProj("x.tif", gt, projection);
         },
         "gdal lost"},
        {"SQLite", "libsqlite3",
         [] {
             sqlite3* db = nullptr;
             SQLite::OpenDB(":memory:", &db);
         },
         "kst.ds lost"},
        {"FreeImage", "libfreeimage", [] { FreeImage::LoadModule(); }, "FreeImage losted"},
        // No VTFLib is installed: the real missing file.
        {"VTF", "", [] { VTF::LoadModule(); }, "VTFLib losted"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto check = [&c] {
            static CountingLoader loader;
            loader.missing = c.missing;
            loader.Install();
            AnswerBoxesOnStderr();
            c.bind();
            // Reached only if the binder returns. Exit code 0 then fails the expectation of 1, and
            // this text shows up in the output.
            std::fprintf(stderr, "still running\n");
            std::_Exit(0);
        };
        // The second argument is a regular expression searched for anywhere in the child's stderr,
        // so the box must carry both the number 1 and the message.
        EXPECT_EXIT(check(), ::testing::ExitedWithCode(1), std::string("box 1: ") + c.message);
    }
}

TEST_F(BindingTest, GdalAndOsrReportMissingLibraryWithoutMessage)
{
    auto check = [] {
            static CountingLoader loader;
            loader.missing = "libgdal";
            loader.Install();
            AnswerBoxesOnStderr();
            CString text("unchanged");
            const bool gdalZero = GDAL::LoadModule() == 0;
            const bool createNull = OSR::Create() == nullptr;
            // A failed conversion must leave the caller's string as it was, which the comparison
            // with "unchanged" checks below.
            const bool textZero = OSR::Proj4ToWkt("+proj=longlat +datum=WGS84", text) == 0;
            Finish({gdalZero, createNull, textZero, text == "unchanged", boxesAsked == 0});
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST(FreeImageBinding, FormatFromFileName)
{
    // This test binds in the test process itself. The binding checks are not disturbed, since they
    // run in newly started processes.
    FreeImage::LoadModule();
    EXPECT_EQ(FreeImage::GetFIFFromFilename("x.png"), FIF_PNG);
    EXPECT_EQ(FreeImage::GetFIFFromFilename("x.tif"), FIF_TIFF);
    // An unknown extension and a name without one both give -1, FreeImage's FIF_UNKNOWN. The
    // formats come from the name alone: none of these files exists.
    EXPECT_EQ(FreeImage::GetFIFFromFilename("x.qqq"), -1);
    EXPECT_EQ(FreeImage::GetFIFFromFilename("noextension"), -1);
}
