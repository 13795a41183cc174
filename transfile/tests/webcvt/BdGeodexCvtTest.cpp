// The web coordinate correction against a coordinate service on 127.0.0.1
// inside the test: the replies, the workers, their bounds and the stops.

#include "transfile/DlgBdGeodexCvt.h"
#include "transfile/tests/webcvt/CoordService.h"

#include "opt/Services.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QPushButton>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testing_support::MakeTempFolder;
using testing_support::ScopedMessageBoxAnswers;
using REC = CDlgBdGeodexCvt::POINT_RECORD;
using namespace coord_service;

namespace {

// A service that shifts every point by (dx, dy).
CoordService::HANDLER Shift(double dx, double dy, int delayMs = 0)
{
    // Both values go out as text with six decimals, so x 116.398 with dx 0.006 is sent as
    // 116.404000. The captures are copies because the handler outlives this call. The request
    // count is ignored: every request for a point gets the same answer.
    return [dx, dy, delayMs](double x, double y, int) {
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%.6f", x + dx);
        std::snprintf(b, sizeof b, "%.6f", y + dy);
        return CoordService::ANSWER{200, ReplyFor(a, b), delayMs};
    };
}

// services.ini with the host (or none) in a folder of its own, as theServices.
class ScopedServices {
public:
    // The current theServices is remembered before it is replaced, so the destructor can put it
    // back.
    explicit ScopedServices(const std::string& host) : m_previous(theServices)
    {
        const fs::path folder = MakeTempFolder("services");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // CServices is built on the folder in the next one.
        std::ofstream(folder / "services.ini") << "; the coordinate service\nCoordCorrectHost=" << host << "\n";
        m_services = std::make_unique<CServices>((folder.string() + "/").c_str());
        theServices = m_services.get();
    }
    // The old pointer goes back in the body, before m_services is destroyed with the members, so
    // theServices does not point at a dead object. A dialog declared after this guard is gone
    // before the swap.
    ~ScopedServices() { theServices = m_previous; }

private:
    CServices* m_previous;
    std::unique_ptr<CServices> m_services;
};

// Quick pauses for the tests.
struct ScopedShortPauses {
    // The scale is static and so shared by all dialogs. The destructor sets it to 1 rather than to
    // an earlier value, so these guards do not nest.
    ScopedShortPauses() { CDlgBdGeodexCvt::SetPauseScale(0.01); }
    ~ScopedShortPauses() { CDlgBdGeodexCvt::SetPauseScale(1); }
};

// Polls done on the GUI thread and runs Qt events between two looks, so that events posted to this
// thread by a run get handled while the test waits. Returns false once the time is up; done is
// asked before the clock, so a condition met late still counts.
bool WaitFor(const std::function<bool()>& done, int seconds = 60)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more round after success delivers events still queued, so the checks that follow see
    // their effect on the button.
    QApplication::processEvents();
    return true;
}

// True for an empty record list too. A point in STATE_FAILED is not done, so a run that gives a
// point up has to be awaited by the button text instead.
bool AllDone(const CDlgBdGeodexCvt& dialog)
{
    for (const REC& r : dialog.GetRecords())
        if (r.state != CDlgBdGeodexCvt::STATE_DONE)
            return false;
    return true;
}

// Found by object name; the button stays owned by the dialog. Its text tells the phase of a run:
// 开始 before, 停止 during and 完毕 after it.
QPushButton* StartButton(CDlgBdGeodexCvt& dialog)
{
    return dialog.findChild<QPushButton*>("1039");
}

// The count goes in through the edit field, as a user would type it, so it has to be set before
// OnStart and passes the same range check.
void SetThreads(CDlgBdGeodexCvt& dialog, int count)
{
    dialog.findChild<QLineEdit*>("1381")->setText(QString::number(count));
}

// Yields (100, 20), (100.5, 20.25), (101, 20.5) and so on. The steps are exact in binary and
// survive the six decimals of a request, so RequestsOf finds a point by its own values, and x <
// 100.25 picks out the first point alone.
std::vector<CVec2Temp<double>> Grid(int count)
{
    std::vector<CVec2Temp<double>> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(100 + i * 0.5, 20 + i * 0.25);
    return points;
}

} // namespace

// Runs ParseReply over accepted and refused replies, then over a shortened length, and checks the
// padding rules of DecodeBase64 directly.
TEST(BdGeodexCvt, ReplyTable)
{
    const std::string good = ReplyFor("116.404", "39.915");
    std::string padded = good;
    // The spaces go in before the closing brace, which keeps the JSON valid. The plain reply has
    // 45 bytes, so 105 spaces bring it to 150.
    padded.insert(padded.size() - 1, std::string(150 - good.size(), ' '));
    // The rows with a broken or empty base64 value spoil x only and keep y valid, so a refusal can
    // come from x alone. The row with padding inside has eight characters and thus passes a check
    // of the length by itself.
    const struct {
        const char* name;
        std::string reply;
        bool ok;
        double x, y;
    } rows[] = {
        {"good", good, true, 116.404, 39.915},
        {"150 bytes", padded, true, 116.404, 39.915},
        {"negative", ReplyFor("-0.5", "-45"), true, -0.5, -45},
        {"no y", "{\"x\":\"" + Base64("116.404") + "\"}", false, 0, 0},
        {"bad base64", "{\"x\":\"MTE2*jQwNA==\",\"y\":\"" + Base64("39.9") + "\"}", false, 0, 0},
        {"length not a multiple of four", "{\"x\":\"MTE2LjQwNA=\",\"y\":\"" + Base64("39.9") + "\"}", false, 0, 0},
        {"padding inside", "{\"x\":\"MT==LjQw\",\"y\":\"" + Base64("39.9") + "\"}", false, 0, 0},
        {"empty value", "{\"x\":\"\",\"y\":\"" + Base64("39.9") + "\"}", false, 0, 0},
        {"no closing quote", "{\"x\":\"" + Base64("116.404") + "\",\"y\":\"" + Base64("39.9"), false, 0, 0},
        {"not a number", ReplyFor("116.4abc", "39.9"), false, 0, 0},
        {"a word", ReplyFor("east", "39.9"), false, 0, 0},
        {"longitude out of range", ReplyFor("181", "39.9"), false, 0, 0},
        {"latitude out of range", ReplyFor("116", "-90.5"), false, 0, 0},
        {"empty reply", "", false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The 7s differ from every expected value, so an accepted row passes only if both numbers
        // were really written. What a refused reply leaves in x and y is not checked.
        double x = 7, y = 7;
        EXPECT_EQ(CDlgBdGeodexCvt::ParseReply(row.reply.data(), int(row.reply.size()), x, y), row.ok) << row.reply;
        if (row.ok) {
            EXPECT_DOUBLE_EQ(x, row.x);
            EXPECT_DOUBLE_EQ(y, row.y);
        }
    }
    // Never past the received length: the closing quote lies behind it.
    double x = 0, y = 0;
    // 43 of the 45 bytes are passed, which cuts off the last quote and the brace. Both are still
    // in memory, so a search that ignored the length would find them and succeed.
    EXPECT_FALSE(CDlgBdGeodexCvt::ParseReply(good.data(), int(good.size()) - 2, x, y));
    std::string out;
    // Whole groups of four give three, two or one bytes for zero, one or two padding signs. Three
    // signs leave a single character of 6 bits, too few for a byte, and are refused.
    EXPECT_TRUE(CDlgBdGeodexCvt::DecodeBase64("TWFu", out));
    EXPECT_EQ(out, "Man");
    EXPECT_TRUE(CDlgBdGeodexCvt::DecodeBase64("TWE=", out));
    EXPECT_EQ(out, "Ma");
    EXPECT_TRUE(CDlgBdGeodexCvt::DecodeBase64("TQ==", out));
    EXPECT_EQ(out, "M");
    EXPECT_FALSE(CDlgBdGeodexCvt::DecodeBase64("T===", out));
}

// The service shifts forward and the dialog takes the shift off again: the corrected point is
// twice the original minus the reply, which is the original minus (dx, dy).
TEST(BdGeodexCvt, EveryPointCorrected)
{
    CoordService service(Shift(0.006, 0.0015));
    ScopedServices services(service.Base());
    // Both signs, values near zero and values near the limits. The shifted 179.906 and 89.9015
    // still lie within the range that ParseReply accepts.
    std::vector<CVec2Temp<double>> points{{116.398, 39.9}, {-120.5, -33.25}, {0.001, 0.002}, {179.9, 89.9}};
    CDlgBdGeodexCvt dialog;
    dialog.SetCoords(points);
    SetThreads(dialog, 3);
    dialog.OnStart();
    ASSERT_TRUE(WaitFor([&] { return AllDone(dialog); }));
    const std::vector<REC> records = dialog.GetRecords();
    EXPECT_NEAR(records[0].pt.x, 116.392, 1e-9); // 2 x 116.398 - 116.404
    EXPECT_NEAR(records[0].pt.y, 39.8985, 1e-9);
    for (size_t i = 1; i < points.size(); ++i) {
        EXPECT_NEAR(records[i].pt.x, points[i].x - 0.006, 1e-6);
        EXPECT_NEAR(records[i].pt.y, points[i].y - 0.0015, 1e-6);
    }
    // One request a point: nothing was asked twice and nothing was skipped.
    EXPECT_EQ(service.Requests(), 4);
    // The last record can be done before the button shows the end of the run, so the text needs a
    // wait of its own.
    ASSERT_TRUE(WaitFor([&] { return StartButton(dialog)->text() == QString::fromUtf8("完毕"); }));
    // OnStart acts by the phase of the dialog: here, after 完毕, it brings the button back to 开始 and
    // does not show a new run.
    dialog.OnStart();
    EXPECT_EQ(StartButton(dialog)->text().toStdString(), "开始");
}

TEST(BdGeodexCvt, RequestsAtOnceReachTheThreadCountAndNeverExceedIt)
{
    // Each reply is held for 150 ms, long enough for the requests of all six workers to overlap;
    // 24 points make about four rounds.
    CoordService service(Shift(0.01, 0.01, 150));
    ScopedServices services(service.Base());
    std::vector<CVec2Temp<double>> points = Grid(24);
    CDlgBdGeodexCvt dialog;
    dialog.SetCoords(points);
    SetThreads(dialog, 6);
    dialog.OnStart();
    ASSERT_TRUE(WaitFor([&] { return AllDone(dialog); }));
    // Equality checks both sides: a smaller number would mean idle workers, a larger one a broken
    // bound.
    EXPECT_EQ(service.MaxAtOnce(), 6);
    EXPECT_EQ(service.Requests(), 24);
}

TEST(BdGeodexCvt, ThreePointsFiveWorkersFinish)
{
    CoordService service(Shift(0.01, 0.01));
    ScopedServices services(service.Base());
    std::vector<CVec2Temp<double>> points = Grid(3);
    CDlgBdGeodexCvt dialog;
    dialog.SetCoords(points);
    // More workers than points: at least two of them get no point, and the run must still reach
    // its end.
    SetThreads(dialog, 5);
    dialog.OnStart();
    // Checked before the first WaitFor, so the text has to be set by the time OnStart returns.
    EXPECT_EQ(StartButton(dialog)->text().toStdString(), "停止");
    ASSERT_TRUE(WaitFor([&] { return StartButton(dialog)->text() == QString::fromUtf8("完毕"); }));
    ASSERT_TRUE(WaitFor([&] { return AllDone(dialog); }));
    EXPECT_EQ(service.Requests(), 3);
}

TEST(BdGeodexCvt, APointFailingTwiceIsAskedAgainAndCorrected)
{
    ScopedShortPauses pauses;
    // The handler below captures this by reference and runs on the threads of the service.
    // Declared first, it is destroyed only after the service has joined them.
    auto shift = Shift(0.01, 0.02);
    CoordService service([&](double x, double y, int count) {
        // The count is kept per point and starts at 1, so the first point fails once by its status
        // and once by an incomplete body. The third request falls through to the normal shift.
        if (x < 100.25 && count == 1)
            return CoordService::ANSWER{500, "busy", 0};
        if (x < 100.25 && count == 2)
            return CoordService::ANSWER{200, "{\"x\":\"" + Base64("100.01") + "\"}", 0}; // no y
        return shift(x, y, count);
    });
    ScopedServices services(service.Base());
    std::vector<CVec2Temp<double>> points = Grid(3);
    CDlgBdGeodexCvt dialog;
    dialog.SetCoords(points);
    SetThreads(dialog, 2);
    dialog.OnStart();
    ASSERT_TRUE(WaitFor([&] { return AllDone(dialog); }));
    EXPECT_EQ(service.RequestsOf(100, 20), 3);
    // 2 x 100 - 100.01 gives 99.99, and 2 x 20 - 20.02 gives 19.98.
    EXPECT_NEAR(dialog.GetRecords()[0].pt.x, 99.99, 1e-9);
    EXPECT_NEAR(dialog.GetRecords()[0].pt.y, 19.98, 1e-9);
}

TEST(BdGeodexCvt, APointIsGivenUpAfterFiveFailures)
{
    ScopedShortPauses pauses;
    auto shift = Shift(0.01, 0.02);
    CoordService service([&](double x, double y, int count) {
        // The JSON at the front is complete and valid, so only the length of the reply can make it
        // fail.
        if (x < 100.25) // the first point: a reply longer than the buffer
            return CoordService::ANSWER{200, ReplyFor("100.01", "20.02") + std::string(2000, ' '), 0};
        return shift(x, y, count);
    });
    ScopedServices services(service.Base());
    std::vector<CVec2Temp<double>> points = Grid(4);
    CDlgBdGeodexCvt dialog;
    dialog.SetCoords(points);
    // With a single worker the other three points get done only if that worker moves on from the
    // failing one.
    SetThreads(dialog, 1);
    dialog.OnStart();
    // AllDone would never hold here, as the first record ends in STATE_FAILED.
    ASSERT_TRUE(WaitFor([&] { return StartButton(dialog)->text() == QString::fromUtf8("完毕"); }));
    const std::vector<REC> records = dialog.GetRecords();
    EXPECT_EQ(records[0].state, CDlgBdGeodexCvt::STATE_FAILED);
    // A point given up keeps its original coordinate, compared exactly because nothing may have
    // been computed on it.
    EXPECT_EQ(records[0].pt.x, 100);
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_EQ(records[i].state, CDlgBdGeodexCvt::STATE_DONE);
    EXPECT_EQ(service.RequestsOf(100, 20), CDlgBdGeodexCvt::MAX_POINT_FAILURES);
}

// Here the limit on failures in a row ends the run, long before 50 points could each use up their
// own failures.
TEST(BdGeodexCvt, AnAlwaysFailingServiceEndsTheRun)
{
    ScopedShortPauses pauses;
    CoordService service([](double, double, int) { return CoordService::ANSWER{503, "down", 0}; });
    ScopedServices services(service.Base());
    std::vector<CVec2Temp<double>> points = Grid(50);
    ScopedMessageBoxAnswers answers;
    CDlgBdGeodexCvt dialog;
    dialog.SetCoords(points);
    SetThreads(dialog, 4);
    dialog.OnStart();
    // The message box is the sign that the run has ended; the guard records it and the test reads
    // it from there.
    ASSERT_TRUE(WaitFor([&] { return !answers.Asked().empty(); }));
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_EQ(StartButton(dialog)->text().toStdString(), "开始");
    EXPECT_NE(answers.Asked()[0].text.Find("连续 20 次请求失败"), -1);
    const int requests = service.Requests();
    EXPECT_GE(requests, CDlgBdGeodexCvt::MAX_FAILURES_IN_ROW);
    // When the limit is reached, the four workers may each have a request under way, which the
    // service counts as well.
    EXPECT_LE(requests, CDlgBdGeodexCvt::MAX_FAILURES_IN_ROW + 4);
    // Nothing more is asked once the run ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(service.Requests(), requests);
}

TEST(BdGeodexCvt, AStopAndAStartCorrectTheRest)
{
    // Until the stop, answers after the third are held back, so that the stop
    // comes first however slowly this thread runs.
    std::atomic<int> answered{0};
    // Atomic because the handler reads it on the connection threads while the test thread sets it.
    std::atomic<bool> restarted{false};
    const auto shift = Shift(0.01, 0.01, 40);
    CoordService service([&](double x, double y, int count) {
        CoordService::ANSWER answer = shift(x, y, count);
        // The first three answers see 0, 1 and 2 and go out after 40 ms; from the fourth on they
        // are held for 30 s. After the restart the test is cut short and nothing is held or
        // counted any more.
        if (!restarted && answered++ >= 3)
            answer.delayMs = 30000;
        return answer;
    });
    ScopedServices services(service.Base());
    std::vector<CVec2Temp<double>> points = Grid(12);
    CDlgBdGeodexCvt dialog;
    dialog.SetCoords(points);
    SetThreads(dialog, 2);
    dialog.OnStart();
    ASSERT_TRUE(WaitFor([&] {
        int done = 0;
        for (const REC& r : dialog.GetRecords())
            done += r.state == CDlgBdGeodexCvt::STATE_DONE;
        return done >= 3;
    }));
    dialog.OnStart(); // stop
    EXPECT_FALSE(dialog.IsRunning());
    // Only three answers got through for twelve points, so the stop has left work for the second
    // start.
    EXPECT_FALSE(AllDone(dialog));
    // Set before the second start; otherwise its requests would be held for 30 s too.
    restarted = true;
    dialog.OnStart(); // start again: the rest, never a corrected point again
    ASSERT_TRUE(WaitFor([&] { return AllDone(dialog); }));
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(dialog.GetRecords()[i].pt.x, points[i].x - 0.01, 1e-6) << i;
        EXPECT_LE(service.RequestsOf(points[i].x, points[i].y), 2) << i; // at most one cut off by the stop
    }
    // Twelve answers are needed, and each of the two workers can lose one request to the stop.
    EXPECT_LE(service.Requests(), 12 + 2);
}

// GetCoords first refuses while points are uncorrected; after that its second argument decides
// whether it asks (1) or replaces without a question (0).
TEST(BdGeodexCvt, GetCoordsRules)
{
    CoordService service(Shift(0.01, 0.01));
    ScopedServices services(service.Base());
    std::vector<CVec2Temp<double>> points = Grid(2);
    CDlgBdGeodexCvt dialog;
    dialog.SetCoords(points);
    {
        // Uncorrected points: said, nothing copied, no question.
        ScopedMessageBoxAnswers answers({IDYES});
        std::vector<CVec2Temp<double>> mine = points;
        dialog.GetCoords(mine, 1);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text.str(), "还有 2 个点未纠正，原坐标未替换");
        EXPECT_EQ(mine[0].x, points[0].x);
    }
    SetThreads(dialog, 2);
    dialog.OnStart();
    ASSERT_TRUE(WaitFor([&] { return AllDone(dialog); }));
    {
        ScopedMessageBoxAnswers answers({IDNO});
        std::vector<CVec2Temp<double>> mine = points;
        // The records are all corrected now, so the question is asked, and No leaves the caller's
        // points as they were.
        dialog.GetCoords(mine, 1);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text.str(), "是否替换原坐标?");
        EXPECT_EQ(mine[1].x, points[1].x);
    }
    {
        ScopedMessageBoxAnswers answers({IDYES});
        std::vector<CVec2Temp<double>> mine = points;
        mine.emplace_back(7, 7); // longer than the records: the rest stays
        dialog.GetCoords(mine, 1);
        EXPECT_NEAR(mine[1].x, points[1].x - 0.01, 1e-6);
        EXPECT_EQ(mine[2].x, 7);
    }
    std::vector<CVec2Temp<double>> quiet = points;
    ScopedMessageBoxAnswers none;
    dialog.GetCoords(quiet, 0);
    EXPECT_TRUE(none.Asked().empty());
    EXPECT_NEAR(quiet[0].x, points[0].x - 0.01, 1e-6);
}

TEST(BdGeodexCvt, RefusedBeforeAnyWorkerStarts)
{
    CoordService service(Shift(0.01, 0.01));
    std::vector<CVec2Temp<double>> points = Grid(2);
    {
        ScopedServices services(service.Base());
        CDlgBdGeodexCvt dialog;
        dialog.SetCoords(points);
        // The nearest values outside 1 to 100 on both sides, and a text that is no number. Each
        // gets a fresh guard, so exactly one message is expected per start.
        for (const char* count : {"0", "101", "abc"}) {
            SCOPED_TRACE(count);
            ScopedMessageBoxAnswers answers;
            dialog.findChild<QLineEdit*>("1381")->setText(count);
            dialog.OnStart();
            EXPECT_FALSE(dialog.IsRunning());
            ASSERT_EQ(answers.Asked().size(), 1u);
            EXPECT_EQ(answers.Asked()[0].text.str(), "请输入一个介于 1 和 100 之间的整数。");
        }
    }
    {
        ScopedServices services("");
        CDlgBdGeodexCvt dialog;
        dialog.SetCoords(points);
        ScopedMessageBoxAnswers answers;
        dialog.OnStart();
        EXPECT_FALSE(dialog.IsRunning());
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_NE(answers.Asked()[0].text.Find("CoordCorrectHost"), -1);
        EXPECT_EQ(StartButton(dialog)->text().toStdString(), "开始");
    }
    // The count covers both blocks above: no refused start reached the service.
    EXPECT_EQ(service.Requests(), 0);
}

TEST(BdGeodexCvt, ClosingWhileTheServiceHoldsItsRepliesReturns)
{
    CoordService service(Shift(0.01, 0.01, 60000));
    ScopedServices services(service.Base());
    std::vector<CVec2Temp<double>> points = Grid(20);
    // Held by pointer so that the destructor runs inside the measured time and not at the end of
    // the test.
    auto dialog = std::make_unique<CDlgBdGeodexCvt>();
    dialog->SetCoords(points);
    SetThreads(*dialog, 8);
    dialog->OnStart();
    // No reply comes back within the wait, so the count stops at eight, when each worker has a
    // request open.
    ASSERT_TRUE(WaitFor([&] { return service.Requests() == 8; }));
    const auto start = std::chrono::steady_clock::now();
    // Both steps are timed, the close and the destruction. 20 s leaves room for a slow machine yet
    // is far below the 60 s hold.
    dialog->reject();
    dialog.reset();
    // The service would hold its replies for a minute; the close does not wait for them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
