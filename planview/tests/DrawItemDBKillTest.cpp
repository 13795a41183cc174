// A process killed while it saves items leaves a readable database that holds
// every item whose save had returned, with the index in step.

#include "planview/DrawItemDB.h"
#include "planview/DI_Base.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/TestItem.h"

#include "basekit/Trace.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using V2 = CVec2Temp<double>;

// Runs in the forked child and never returns. It writes an id to the pipe only after SaveItem has
// come back, so an id that the parent reads stands for a finished save. Errors leave through
// _exit, which skips the destructors and exit handlers inherited from the parent; the codes 2, 3
// and 4 tell the parent which step failed.
[[noreturn]] void SaveUntilKilled(int out)
{
    CDrawItemDB db;
    if (!db.Open())
        _exit(2);
    std::vector<std::unique_ptr<CTestItem>> saved;
    for (int i = 0;; ++i) {
        auto item = std::make_unique<CTestItem>();
        item->m_strName.Format("item %d", i);
        const double x = (i % 360) - 180.0, y = (i % 170) - 85.0;
        item->m_points = {V2(x, y + 1), V2(x + 0.5, y)};
        // A long record, so that the kill often falls inside a write.
        for (int k = 0; k < 200; ++k)
            item->m_points.push_back(V2(x + k * 1e-4, y));
        item->m_bModified = 1;
        db.SaveItem(item.get());
        // An item that was not stored keeps the id 0.
        if (item->m_nID <= 0)
            _exit(3);
        const int id = item->m_nID;
        // An int is far below PIPE_BUF, so the pipe takes it whole and the parent never reads half
        // an id.
        if (write(out, &id, sizeof id) != sizeof id)
            _exit(4);
        // Now and then an earlier item is edited and saved again.
        if (!saved.empty() && i % 3 == 0) {
            CTestItem* earlier = saved[size_t(i) % saved.size()].get();
            // This item already has an id, so the save changes an existing row and its index
            // entry, and the kill can fall into that path as well.
            earlier->m_points[0].x += 0.25;
            earlier->m_bModified = 1;
            db.SaveItem(earlier);
        }
        saved.push_back(std::move(item));
    }
}

TEST(DrawItemDBKill, KilledWhileSavingLeavesEveryCommittedItem)
{
    LogToStderr(false);
    ScopedOption option("drawitemdb-kill");
    ScopedKind kind;
    // The file stays between rounds, so the second and third child open what a kill left behind
    // and add to it. The kills come after 100, 137 and 174 ids.
    for (int round = 0; round < 3; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        // No database is open in the parent at this point: an SQLite connection must not be
        // carried across a fork. The parent's own db ends with each round.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            SaveUntilKilled(pipeEnds[1]);
        }
        // The parent has to give up its copy of the write end, or the reads after the kill would
        // wait forever instead of meeting the end of the pipe.
        close(pipeEnds[1]);
        std::set<int> committed;
        int id = 0;
        const size_t killAt = 100 + size_t(round) * 37;
        while (committed.size() < killAt && read(pipeEnds[0], &id, sizeof id) == sizeof id)
            committed.insert(id);
        kill(child, SIGKILL);
        // Ids still in the pipe at the kill belong to finished saves too and must be found.
        while (read(pipeEnds[0], &id, sizeof id) == sizeof id)
            committed.insert(id);
        close(pipeEnds[0]);
        int status = 0;
        // Once the child has been reaped its file locks are gone as well, so the database can be
        // opened.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);
        ASSERT_GE(committed.size(), killAt);

        CDrawItemDB db;
        ASSERT_EQ(db.Open(), 1) << round;
        ASSERT_TRUE(db.SelectParams("PRAGMA integrity_check", std::vector<CAdoValue>()));
        EXPECT_EQ(db.GetString("integrity_check"), CString("ok"));
        db.CloseRecordset();
        for (int committedId : committed) {
            std::unique_ptr<CDI_Base> item(db.GetItem(committedId));
            ASSERT_NE(item, nullptr) << committedId;
        }
        ASSERT_TRUE(db.SelectParams("SELECT (SELECT count(*) FROM data) AS rows,"
                                    " (SELECT count(*) FROM data_rtree) AS indexed",
                                    std::vector<CAdoValue>()));
        EXPECT_EQ(db.GetLong("rows"), db.GetLong("indexed"));
        // There can be more rows than ids, as the kill may fall between a commit and the write of
        // its id.
        EXPECT_GE(db.GetLong("rows"), long(committed.size()));
        db.CloseRecordset();
    }
    LogToStderr(true);
}

// Batches of items saved in one go, killed some milliseconds into the
// batch after the tenth, twenty-third or fortieth (a batch takes some tens):
// every batch whose save had returned is there whole, and no batch is there
// in part.
TEST(DrawItemDBKill, KilledWhileSavingABatchLeavesWholeBatches)
{
    LogToStderr(false);
    ScopedOption option("drawitemdb-batch-kill");
    ScopedKind kind;
    constexpr int kBatchSize = 60;
    const std::pair<size_t, int> rounds[] = {{10, 2}, {23, 9}, {40, 17}, {12, 31}};
    for (const auto& [steps, delayMs] : rounds) {
        SCOPED_TRACE(steps);
        // Batch names start again at 0 in each round, so rows left from the last round would add
        // to the counts.
        std::filesystem::remove(option.CachePath() + CDrawItemDB::FILE_NAME);
        std::unique_ptr<CDrawItemDB> child;
        const bool killed = testing_support::KillAfterSteps(
            [&child](int batch) {
                // Opened in the first step, so that the connection belongs to the process that is
                // killed and not to the parent.
                if (!child) {
                    child = std::make_unique<CDrawItemDB>();
                    if (!child->Open())
                        _exit(2);
                }
                std::vector<std::unique_ptr<CTestItem>> items;
                std::vector<CDI_Base*> pointers;
                for (int i = 0; i < kBatchSize; ++i) {
                    auto item = std::make_unique<CTestItem>();
                    item->m_strName.Format("batch %d", batch);
                    const double x = (batch * kBatchSize + i) % 360 - 180.0;
                    for (int k = 0; k < 200; ++k)
                        item->m_points.push_back(V2(x + k * 1e-4, 10.0 - k * 1e-4));
                    item->m_bModified = 1;
                    pointers.push_back(item.get());
                    items.push_back(std::move(item));
                }
                if (!child->SaveItems(pointers))
                    _exit(3);
            },
            steps, std::chrono::milliseconds(delayMs));
        ASSERT_TRUE(killed);

        CDrawItemDB db;
        ASSERT_EQ(db.Open(), 1);
        ASSERT_TRUE(db.SelectParams("PRAGMA integrity_check", std::vector<CAdoValue>()));
        EXPECT_EQ(db.GetString("integrity_check"), CString("ok"));
        db.CloseRecordset();
        std::map<std::string, long> batches;
        ASSERT_TRUE(db.SelectParams("SELECT name, count(*) AS n FROM data GROUP BY name", std::vector<CAdoValue>()));
        for (; !db.IsEOF(); db.MoveNext())
            batches[db.GetString("name").str()] = db.GetLong("n");
        db.CloseRecordset();
        for (const auto& [name, rows] : batches)
            EXPECT_EQ(rows, kBatchSize) << name;
        // With 10 steps, "batch 0" to "batch 9" must be there. A later batch may be present too,
        // but the loop above demands that it is whole.
        for (size_t batch = 0; batch < steps; ++batch)
            EXPECT_EQ(batches.count("batch " + std::to_string(batch)), 1u) << batch;
        ASSERT_TRUE(db.SelectParams("SELECT (SELECT count(*) FROM data) AS rows,"
                                    " (SELECT count(*) FROM data_rtree) AS indexed",
                                    std::vector<CAdoValue>()));
        EXPECT_EQ(db.GetLong("rows"), db.GetLong("indexed"));
        db.CloseRecordset();
    }
    LogToStderr(true);
}

} // namespace
