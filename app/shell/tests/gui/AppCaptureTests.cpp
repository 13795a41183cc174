// Snapshots, screen recordings and the global hot keys on a real X display
// (xvfb-run): the pictures against grabs of the same rectangles, the cursor
// drawn in, a folder that cannot be written, the videos read back through
// libavformat, and the keys sent by xdotool.

#include "app/shell/tests/AppTestSupport.h"

#include "basekit/ScreenGrab.h"
#include "basekit/WorkCmd.h"
#include "opt/Option.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <fstream>

using app_testing::FakeView;
using app_testing::TestApp;

// Takes the paths the program asks the desktop to open.
class RecordingOpener : public QObject {
    Q_OBJECT
public:
    // Qt finds the slot by its name, so open must stay a slot with this spelling and a QUrl
    // parameter.
    RecordingOpener() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // Qt keeps one handler per scheme for the whole process, so it has to go before this object
    // does.
    ~RecordingOpener() override { QDesktopServices::unsetUrlHandler("file"); }
    QStringList m_opened;
public slots:
    void open(const QUrl& url) { m_opened << url.toLocalFile(); }
};

namespace {

// The defaults stand for a file that could not be read: no codec and no frames, which the tests'
// expectations then reject.
struct VIDEO_INFO {
    std::string container;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    int frames = 0;
};

// What libavformat reads from the file: container, codec, size, frames.
VIDEO_INFO ReadVideo(const QString& path)
{
    VIDEO_INFO info;
    AVFormatContext* format = nullptr;
    // On failure libavformat frees the context itself, so there is nothing to close on this
    // return.
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return info;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream >= 0) {
            info.container = format->iformat->name;
            const AVCodecParameters* codec = format->streams[stream]->codecpar;
            info.codec = codec->codec_id;
            info.width = codec->width;
            info.height = codec->height;
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                // Counts packets, not decoded pictures. Packets of other streams and empty ones
                // are left out.
                if (packet->stream_index == stream && packet->size > 0)
                    ++info.frames;
                // av_read_frame hands out a new reference each time; without this the data of
                // every packet read would leak.
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&format);
    return info;
}

// The middle pixel of the video's first frame, decoded; invalid when none.
QColor FirstFrameMiddle(const QString& path)
{
    QColor out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return out;
    // From here to the codec context each step yields -1 or null when the one before failed. So
    // there is one way out, and the release calls at the end also cope with what was never made.
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    const AVCodec* decoder = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (codec && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool done = false;
        while (!done && av_read_frame(format, packet) >= 0) {
            // A decoder may take a packet without having a picture ready. Receiving then fails and
            // the loop goes on to the next packet.
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0 &&
                avcodec_receive_frame(codec, frame) >= 0) {
                QImage rgb(frame->width, frame->height, QImage::Format_RGB32);
                // Source and target have the same size, so this only converts the pixel format.
                // BGRA is the byte order of Format_RGB32 in memory on a little-endian machine.
                SwsContext* scale = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                                   frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                                   nullptr, nullptr, nullptr);
                // The frame's own range, full or limited, is passed on and full range is asked for
                // the result; a wrong range would shift the colours compared later. Brightness
                // stays at 0, and 1 << 16 is 1.0 in 16.16 fixed point for contrast and saturation.
                const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
                sws_setColorspaceDetails(scale, coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1,
                                         0, 1 << 16, 1 << 16);
                uint8_t* planes[1] = {rgb.bits()};
                const int strides[1] = {int(rgb.bytesPerLine())};
                sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
                sws_freeContext(scale);
                out = rgb.pixelColor(rgb.width() / 2, rgb.height() / 2);
                done = true;
            }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return out;
}

// Returns absolute paths of plain files, without subfolders. A folder that does not exist yet
// gives an empty list, so it can be counted before the first picture or video is written.
QStringList FilesIn(const QString& folder)
{
    QStringList out;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        out << f.absoluteFilePath();
    return out;
}

// Counts the pixels whose red, green or blue differ; the mask drops the top byte, which holds no
// colour. Pictures of different sizes give -1, which fails a check for 0 as well as one for more
// than 10.
int Differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

// Starts the program anew for each test, with the frame at a known place and the view in one known
// colour. The tests change theOption directly, which works only after InitInstance and before
// ExitInstance.
class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.InitInstance({}));
        frame = app.GetMainWnd();
        frame->showNormal();
        frame->setGeometry(40, 40, 800, 600);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        // The cast is not checked: it relies on TestApp having made a FakeView the active view.
        view = static_cast<FakeView*>(theActiveView);
        // The view's window in one colour, so that its picture is known.
        QWidget* wnd = view->GetWnd();
        // Without this Qt would not fill the widget with the palette's Window colour set below.
        wnd->setAutoFillBackground(true);
        QPalette palette = wnd->palette();
        palette.setColor(QPalette::Window, QColor(200, 30, 30));
        wnd->setPalette(palette);
        frame->setCursor(Qt::ArrowCursor);
        // The pointer rests outside the frame, so that it neither hovers over a button nor lies in
        // a picture. With the geometry asked for, the corner is (839, 639) and the pointer goes to
        // (889, 689).
        QCursor::setPos(frame->geometry().bottomRight() + QPoint(50, 50));
        QTest::qWait(300);
        // The path is expected to end with a slash, as the tests append "snap/" and "avi" to it
        // directly.
        cache = QString::fromUtf8(theOption->m_strCachePath.GetString());
        theOption->m_Snapshot.m_nFormat = 1; // png: the pixels as they were
        theOption->m_Snapshot.m_bCursor = 0;
    }
    void TearDown() override { app.ExitInstance(); }

    TestApp app;
    CMainFrame* frame = nullptr;
    FakeView* view = nullptr;
    QString cache;
    RecordingOpener opener;
};

TEST_F(Capture, SnapshotsHoldTheScreenOfTheWindowOrOfTheView)
{
    for (int whole : {1, 0}) {
        theOption->m_Snapshot.m_bWholeWindow = whole;
        QWidget* source = whole ? static_cast<QWidget*>(frame) : view->GetWnd();
        CString path;
        ASSERT_TRUE(frame->OnSnapshot(&path)) << whole;
        // Grabbed after the snapshot and compared pixel by pixel, so nothing in the rectangle may
        // change in between. This also needs the lossless format and the cursor switched off, both
        // set in SetUp.
        const QImage grab = GrabScreenRect(source, GetScreenRect(source));
        const QImage saved = QImage(QString::fromUtf8(path.GetString())).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(saved.isNull()) << path.GetString();
        EXPECT_EQ(saved.size(), GetScreenRect(source).size());
        EXPECT_EQ(Differing(saved, grab), 0) << whole;
        EXPECT_TRUE(QString::fromUtf8(path.GetString()).startsWith(cache + "snap/"));
        ASSERT_FALSE(opener.m_opened.isEmpty());
        EXPECT_EQ(opener.m_opened.last(), QString::fromUtf8(path.GetString())) << "opened with the desktop";
        if (!whole) {
            // The view only: its colour everywhere.
            EXPECT_EQ(saved.pixel(0, 0) & 0xFFFFFF, qRgb(200, 30, 30) & 0xFFFFFF);
            EXPECT_EQ(saved.pixel(saved.width() - 1, saved.height() - 1) & 0xFFFFFF, qRgb(200, 30, 30) & 0xFFFFFF);
        }
    }
    // Every format of the option is written in its own kind.
    for (int format = 0; format < 5; ++format) {
        theOption->m_Snapshot.m_nFormat = format;
        CString path;
        ASSERT_TRUE(frame->OnSnapshot(&path)) << format;
        // Right(4) is the dot and three letters, so each extension has to be three letters long.
        EXPECT_TRUE(path.Right(4) == CString(".") + CMainFrame::GetSnapshotExt(format)) << path.GetString();
        EXPECT_FALSE(QImage(QString::fromUtf8(path.GetString())).isNull()) << path.GetString();
        QTest::qWait(1100); // one file a second: the name is the time
    }
}

TEST_F(Capture, TheCursorIsDrawnInAtItsPlace)
{
    theOption->m_Snapshot.m_bWholeWindow = 0;
    theOption->m_Snapshot.m_bCursor = 1;
    QWidget* wnd = view->GetWnd();
    // A point inside the view and well away from its far corner, which is checked at the end to be
    // untouched.
    const QPoint at = wnd->mapToGlobal(QPoint(60, 50));
    QCursor::setPos(at);
    QTest::qWait(300);
    // Taken before the snapshot and drawn into the plain grab afterwards, so the pointer must keep
    // its shape and place until then.
    CURSOR_IMAGE cursor;
    ASSERT_TRUE(GetCursorImage(cursor)) << "XFixes under X11";
    EXPECT_EQ(cursor.position, at);
    CString path;
    ASSERT_TRUE(frame->OnSnapshot(&path));
    const QImage saved = QImage(QString::fromUtf8(path.GetString())).convertToFormat(QImage::Format_RGB32);
    const QRect rect = GetScreenRect(wnd);
    // The same rectangle without the cursor. The difference between the two pictures is therefore
    // the cursor alone, and drawing it in by hand must bring that difference down to 0.
    QImage plain = GrabScreenRect(wnd, rect);
    const int drawn = Differing(saved, plain);
    EXPECT_GT(drawn, 10) << "the cursor left its picture";
    DrawCursor(plain, rect, cursor);
    EXPECT_EQ(Differing(saved, plain), 0) << "exactly the cursor, at the pointer less its hot spot";
    // Only around the pointer.
    EXPECT_EQ(saved.pixel(rect.width() - 1, rect.height() - 1) & 0xFFFFFF, qRgb(200, 30, 30) & 0xFFFFFF);
}

TEST_F(Capture, ASnapshotThatCannotBeWrittenIsSaidAndNothingOpens)
{
    // A file where the folder should be.
    const auto folder = testing_support::MakeTempFolder("blocked");
    // The temporary stream closes at the end of the statement and leaves a plain file named
    // "snap", so no folder of that name can be made.
    std::ofstream(folder / "snap") << "in the way";
    theOption->m_strCachePath = CString(folder.string() + "/");
    const int opened = int(opener.m_opened.size());
    testing_support::ScopedMessageBoxAnswers answers;
    EXPECT_FALSE(frame->OnSnapshot());
    ASSERT_EQ(answers.Asked().size(), 1u);
    // rfind with position 0 looks only at the start: the text must begin with these words, and
    // what follows them is left open.
    EXPECT_EQ(std::string(answers.Asked()[0].text.GetString()).rfind("截图无法保存", 0), 0u)
        << answers.Asked()[0].text.GetString();
    EXPECT_EQ(int(opener.m_opened.size()), opened);
}

TEST_F(Capture, RecordingsAreMotionJpegInAviAndWmv2InAsf)
{
    struct Case {
        int format;
        const char* ext;
        const char* container;
        AVCodecID codec;
    };
    for (const Case c : {Case{0, ".avi", "avi", AV_CODEC_ID_MJPEG}, Case{1, ".wmv", "asf", AV_CODEC_ID_WMV2}}) {
        theOption->m_Snapshot.m_nVideoFormat = c.format;
        theOption->m_Snapshot.m_nFrameRate = 10;
        // The map view only: its colour must come through.
        theOption->m_Snapshot.m_bWholeWindow = 0;
        // The folder keeps the files of earlier rounds, so the check is for one more file than
        // before.
        const QStringList before = FilesIn(cache + "avi");
        // OnRecord is a switch: the first call starts a recording, the second ends it and leaves
        // no recorder.
        frame->OnRecord();
        CWorkCmd* recorder = frame->GetRecorder();
        ASSERT_NE(recorder, nullptr) << c.ext;
        EXPECT_EQ(recorder->GetName(), CString("AviCmd"));
        // Path and frame count are read while the recording runs; the recorder must not be used
        // after the second OnRecord.
        const QString path = QString::fromUtf8(recorder->GetPath().GetString());
        // Two seconds at 10 frames a second.
        QElapsedTimer timer;
        timer.start();
        // qWait keeps the event loop running while the frames come in. If the 10 seconds pass
        // first, the loop just ends and the check for 20 frames below fails.
        while (recorder->GetFrameCount() < 20 && timer.elapsed() < 10000)
            QTest::qWait(5);
        // Read directly before the stop with no event handling in between, since the file must
        // hold exactly this number of frames.
        const int taken = recorder->GetFrameCount();
        frame->OnRecord();
        EXPECT_EQ(frame->GetRecorder(), nullptr);
        ASSERT_FALSE(opener.m_opened.isEmpty());
        // Compared as QDir, so that a slash at the end makes no difference.
        EXPECT_EQ(QDir(opener.m_opened.last()), QDir(cache + "avi")) << "the folder opens";
        EXPECT_TRUE(path.endsWith(c.ext));
        EXPECT_EQ(FilesIn(cache + "avi").size(), before.size() + 1);
        const VIDEO_INFO info = ReadVideo(path);
        // Only the start of the name has to match, as libavformat may give a list of names for one
        // format.
        EXPECT_EQ(info.container.find(c.container), 0u) << info.container;
        EXPECT_EQ(info.codec, c.codec);
        // The codecs take even sizes only: an odd side grows by one.
        const QSize shown = GetScreenRect(view->GetWnd()).size();
        // Adding 1 and clearing the lowest bit rounds up to even: 801 becomes 802, while 800
        // becomes 801 and then 800 again.
        EXPECT_EQ(QSize(info.width, info.height), QSize((shown.width() + 1) & ~1, (shown.height() + 1) & ~1));
        const QColor middle = FirstFrameMiddle(path);
        ASSERT_TRUE(middle.isValid()) << c.ext;
        // Both codecs lose detail and store brightness and colour apart, so each channel may be
        // off by up to 12.
        EXPECT_NEAR(middle.red(), 200, 12) << c.ext;
        EXPECT_NEAR(middle.green(), 30, 12) << c.ext;
        EXPECT_NEAR(middle.blue(), 30, 12) << c.ext;
        // A grab that comes late repeats its picture for the frames it missed,
        // so a loaded machine records more than the twenty waited for.
        EXPECT_GE(info.frames, 20) << c.ext;
        EXPECT_EQ(info.frames, taken);
        QTest::qWait(1100); // the next name is the next second
    }
}

TEST_F(Capture, ARecordingRunningAtTheEndIsFinished)
{
    theOption->m_Snapshot.m_nVideoFormat = 0;
    theOption->m_Snapshot.m_nFrameRate = 10;
    frame->OnRecord();
    ASSERT_NE(frame->GetRecorder(), nullptr);
    // Kept now, because the frame and its recorder cannot be asked after ExitInstance.
    const QString path = QString::fromUtf8(frame->GetRecorder()->GetPath().GetString());
    QTest::qWait(300);
    // Ends the program without a second OnRecord. The file must still be complete enough to be
    // opened and read. TearDown calls ExitInstance once more, so a repeated call has to do no
    // harm.
    app.ExitInstance();
    const VIDEO_INFO info = ReadVideo(path);
    EXPECT_EQ(info.codec, AV_CODEC_ID_MJPEG);
    // 300 ms at 10 frames a second is about three frames; one is enough here, as a loaded machine
    // may be slow.
    EXPECT_GE(info.frames, 1);
}

TEST_F(Capture, TheHotKeysAreGlobal)
{
    // Checked first, so that keys that could not be registered fail here and not as a wait that
    // runs out.
    ASSERT_TRUE(frame->HasGlobalHotKeys());
    // Another window has the focus.
    QWidget other;
    other.setGeometry(100, 100, 200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::qWait(200);
    theOption->m_Snapshot.m_bWholeWindow = 1;
    // Counted before the key is sent; the new file is the only sign of the snapshot that this test
    // looks at.
    const int before = int(FilesIn(cache + "snap").size());
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "key", "ctrl+F11"}), 0);
    QElapsedTimer timer;
    timer.start();
    // xdotool's exit code only tells that the key was sent. The program handles it in its event
    // loop, which qWait runs, so the result is polled for up to 5 seconds.
    while (int(FilesIn(cache + "snap").size()) == before && timer.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_EQ(int(FilesIn(cache + "snap").size()), before + 1) << "Ctrl+F11 took a snapshot";

    // Win+F11 hides the window, and brings it back while it is hidden.
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "key", "super+F11"}), 0);
    // Restarted for each key, so that every wait has its full 5 seconds.
    timer.restart();
    while (frame->isVisible() && timer.elapsed() < 5000)
        QTest::qWait(20);
    // The window must really be hidden here, or the wait after the second key would end at once
    // and prove nothing.
    EXPECT_FALSE(frame->isVisible());
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "key", "super+F11"}), 0);
    timer.restart();
    while (!frame->isVisible() && timer.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_TRUE(frame->isVisible());
}

} // namespace

#include "AppCaptureTests.moc"
