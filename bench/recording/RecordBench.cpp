// record-bench [seconds] [fps]: what screen recording costs. A 1280 x 800
// window that changes every frame is recorded by basekit's recorder, then
// by ffmpeg's x11grab (Motion JPEG in AVI, the same rectangle, the same
// rate); each is measured against the window alone.

#include "basekit/WorkCmd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Adds user and system time. RUSAGE_SELF covers all threads of this process, so work the recorder
// does on other threads counts too; RUSAGE_CHILDREN covers child processes once they have been
// waited for.
double CpuSeconds(int who)
{
    rusage use{};
    getrusage(who, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// A picture that changes every frame, as a map being panned does.
class Moving : public QWidget {
public:
    Moving()
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            ++m_step;
            update();
        });
        // 16 ms is some 62 changes a second, more than the default 25 frames, so that successive
        // recorded frames differ. update() merely asks for a repaint, which happens when the event
        // loop runs, as in Spin.
        timer->start(16);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        // Both hues wrap at 360, but at different speeds: at step 0 they are 0 and 120, at step
        // 120 both are 120.
        g.setColorAt(0, QColor::fromHsv(m_step % 360, 200, 230));
        g.setColorAt(1, QColor::fromHsv((m_step * 3 + 120) % 360, 200, 120));
        p.fillRect(rect(), g);
        p.setPen(Qt::white);
        for (int i = 0; i < 40; ++i)
            p.drawLine((m_step * 7 + i * 37) % width(), 0, (i * 53) % width(), height());
    }
    int m_step = 0;
};

// Stands in for app.exec() for a limited time: timers and repaints go on while main waits. The
// wait can run a little over, as the clock is read between two rounds of events.
void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Counts the packets that carry data, taking one packet as one frame, as it is in Motion JPEG.
// Gives -1 if the file cannot be opened and 0 if its streams cannot be read.
int CountFrames(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    int frames = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            frames += packet->size > 0;
            // The packet is used again for the next read, so its data has to be released first.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return frames;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int fps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 25;
    // x11grab reads from an X display, so the window must be an X window even where Qt would
    // choose another platform.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Moving window;
    window.setGeometry(0, 0, 1280, 800);
    window.show();
    // Lets the window appear and settle before the first measurement, so start-up work stays out
    // of the baseline.
    Spin(1000);
    const auto folder = std::filesystem::temp_directory_path() / ("record-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    // The window alone.
    double before = CpuSeconds(RUSAGE_SELF);
    // The baseline runs as long as the recording does, which allows it to be subtracted directly.
    Spin(seconds * 1000);
    const double idle = CpuSeconds(RUSAGE_SELF) - before;

    // The recorder.
    const std::string ours = (folder / "ours.avi").string();
    CWorkCmd recorder("AviCmd");
    before = CpuSeconds(RUSAGE_SELF);
    if (!recorder.LibAviOpen(ours.c_str(), &window, fps)) {
        std::fprintf(stderr, "recorder: %s\n", recorder.GetError().GetString());
        return 1;
    }
    Spin(seconds * 1000);
    // The recorder is closed before the CPU time is read, so finishing the file is part of its
    // cost. It also has to be closed before CountFrames opens the file.
    recorder.LibImageClose(0);
    recorder.Close(0);
    // With 4.0 s used during the recording and 1.5 s by the window alone, 2.5 s are the
    // recorder's.
    const double oursCpu = CpuSeconds(RUSAGE_SELF) - before - idle;

    // ffmpeg, while the window goes on changing.
    const std::string theirs = (folder / "ffmpeg.avi").string();
    const char* display = std::getenv("DISPLAY");
    // Both stay at -1 unless ffmpeg ends with status 0; the report at the end goes by the frame
    // count.
    double ffmpegCpu = -1;
    int ffmpegFrames = -1;
    if (display) {
        // The grab starts at the corner 0,0, where setGeometry has put the window.
        const std::string input = std::string(display) + "+0,0";
        const std::string rate = std::to_string(fps), length = std::to_string(seconds);
        std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate", rate,
                                         "-video_size", "1280x800", "-i", input, "-t", length, "-c:v", "mjpeg",
                                         "-q:v", "3", theirs};
        // The window's work falls on this process and not on the child, so no baseline is
        // subtracted from ffmpeg's figure.
        const double children = CpuSeconds(RUSAGE_CHILDREN);
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv2;
            for (std::string& a : args)
                argv2.push_back(a.data());
            // execvp finds the end of the arguments by this null pointer.
            argv2.push_back(nullptr);
            execvp("ffmpeg", argv2.data());
            // Reached when execvp could not start the program. _exit leaves without running the
            // destructors and exit handlers inherited from the parent, and 127 makes the parent
            // treat ffmpeg as not run.
            _exit(127);
        }
        int status = 0;
        // Polls instead of blocking, so that the window goes on repainting while ffmpeg grabs it.
        while (waitpid(pid, &status, WNOHANG) == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ffmpegCpu = CpuSeconds(RUSAGE_CHILDREN) - children;
            ffmpegFrames = CountFrames(theirs);
        }
    }

    std::printf("screen recording, 1280x800 at %d fps for %d s (expected %d frames)\n", fps, seconds, fps * seconds);
    std::printf("  recorder: %d frames taken, %d written, %d dropped, %d in the file, %.2f s CPU beyond the window's %.2f s\n",
                recorder.GetFrameCount(), recorder.GetWrittenCount(), recorder.GetDroppedCount(), CountFrames(ours),
                oursCpu, idle);
    if (ffmpegFrames >= 0)
        std::printf("  ffmpeg x11grab: %d frames in the file, %.2f s CPU; recorder / ffmpeg CPU: %.2f\n", ffmpegFrames,
                    ffmpegCpu, ffmpegCpu > 0 ? oursCpu / ffmpegCpu : 0.0);
    else
        std::printf("  ffmpeg x11grab: not run (no ffmpeg or no X display)\n");
    // The files can go now: CountFrames has read both of them by this point.
    std::filesystem::remove_all(folder);
    return 0;
}
