/*
 * Records a window's screen area to a video file. LibAviOpen sets up the encoder, starts a worker
 * thread and a timer; Grab, on the timer, puts numbered pictures into a bounded queue, and Run
 * takes them out on the worker and encodes them. m_mutex guards the queue, the end flag, the
 * written and dropped counts and the error text. The encoder belongs to the worker while it runs,
 * so Close joins the thread before it finishes the file.
 */
#include "basekit/WorkCmd.h"

#include "basekit/ScreenGrab.h"
#include "basekit/Trace.h"

#include <QFile>
#include <QPainter>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include <pthread.h>

namespace {

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const
    {
        // avformat_free_context does not close the output file, so that comes first. After Finish
        // pb is already null and this is skipped.
        if (context && context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecContextDeleter {
    // FFmpeg's free functions want the pointer's address so they can null it; here that only
    // touches the parameter.
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

CString AvError(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    CString out;
    out.Format("%s: %s", what, text);
    return out;
}

bool EndsWith(const CString& path, const char* ext)
{
    CString lower = path;
    lower.MakeLower();
    const size_t n = std::strlen(ext);
    // The extension must be given in lower case, as only the path is lowered. The length test
    // keeps the pointer from landing before the start of a shorter path.
    return lower.GetLength() >= int(n) && std::strcmp(lower.GetString() + lower.GetLength() - n, ext) == 0;
}

} // namespace

// The file, its one video stream and the conversion from screen pixels.
struct CWorkCmd::Encoder {
    std::unique_ptr<AVFormatContext, FormatContextDeleter> format;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<SwsContext, SwsDeleter> scale;
    // Owned by format and freed with it.
    AVStream* stream = nullptr;
    bool headerWritten = false;

    // An empty text when the file is open for frames.
    CString Open(const CString& path, QSize size, int frameRate)
    {
        // Any name that does not end in .wmv gets Motion JPEG in an AVI container, whatever its
        // extension.
        const bool wmv = EndsWith(path, ".wmv");
        const AVCodecID id = wmv ? AV_CODEC_ID_WMV2 : AV_CODEC_ID_MJPEG;
        const AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
        AVFormatContext* raw = nullptr;
        int code = avformat_alloc_output_context2(&raw, nullptr, wmv ? "asf" : "avi", path);
        if (code < 0 || !raw)
            return AvError("no video container", code);
        format.reset(raw);
        const AVCodec* encoder = avcodec_find_encoder(id);
        if (!encoder)
            return "no video encoder";
        codec.reset(avcodec_alloc_context3(encoder));
        codec->width = size.width();
        codec->height = size.height();
        // One tick is one frame, so a pts is simply a frame number: at 10 frames a second, pts 25
        // is shown at 2.5 seconds.
        codec->time_base = AVRational{1, frameRate};
        codec->framerate = AVRational{frameRate, 1};
        codec->pix_fmt = pixels;
        // Motion JPEG keeps the full range of the screen's values.
        if (!wmv)
            codec->color_range = AVCOL_RANGE_JPEG;
        // WMV gets a key frame at least about once a second; in Motion JPEG every frame stands
        // alone.
        codec->gop_size = wmv ? frameRate : 1;
        // A fixed quality: screens have sharp edges that a bit rate guess blurs.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * 3;
        codec->bit_rate = int64_t(size.width()) * size.height() * frameRate / 2;
        // Some containers keep the codec's headers once in the file header instead of in the
        // packets. The flag only works if set before the codec is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((code = avcodec_open2(codec.get(), encoder, nullptr)) < 0)
            return AvError("the video encoder refused", code);
        stream = avformat_new_stream(format.get(), nullptr);
        if (!stream)
            return "no video stream";
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = codec->framerate;
        // Copied after avcodec_open2, because opening fills in the extra data that the file header
        // needs.
        if ((code = avcodec_parameters_from_context(stream->codecpar, codec.get())) < 0)
            return AvError("video stream", code);
        if ((code = avio_open(&format->pb, path, AVIO_FLAG_WRITE)) < 0)
            return AvError("cannot write the video file", code);
        if ((code = avformat_write_header(format.get(), nullptr)) < 0)
            return AvError("cannot write the video file", code);
        // From here on a begun file exists on disk; LibAviOpen uses this flag to delete it when a
        // later step fails.
        headerWritten = true;
        frame.reset(av_frame_alloc());
        packet.reset(av_packet_alloc());
        frame->format = pixels;
        frame->width = size.width();
        frame->height = size.height();
        if ((code = av_frame_get_buffer(frame.get(), 0)) < 0)
            return AvError("video frame", code);
        // Both sizes are equal, so only the pixel format changes. BGRA matches the byte order of
        // QImage's Format_RGB32 on little-endian machines.
        scale.reset(sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(), pixels,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scale)
            return "no pixel conversion";
        if (!wmv) {
            const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
            // The two 1s select full range for source and target, in line with the codec's JPEG
            // colour range. 1 << 16 is 1.0 in fixed point, leaving contrast and saturation
            // unchanged.
            sws_setColorspaceDetails(scale.get(), coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
        return CString();
    }

    // Empty when the picture went in.
    CString Encode(const QImage& image, long long pts)
    {
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a buffer of its own before it is overwritten.
        int code = av_frame_make_writable(frame.get());
        if (code < 0)
            return AvError("video frame", code);
        const uint8_t* source[1] = {image.constBits()};
        const int stride[1] = {int(image.bytesPerLine())};
        sws_scale(scale.get(), source, stride, 0, image.height(), frame->data, frame->linesize);
        frame->pts = pts;
        return Send(frame.get());
    }

    // Sends a frame (null: the end) and writes every packet that comes out.
    CString Send(AVFrame* input)
    {
        int code = avcodec_send_frame(codec.get(), input);
        if (code < 0)
            return AvError("the video encoder failed", code);
        // One frame may yield no packet or several. EAGAIN means the encoder wants more input, EOF
        // that it is drained after the null frame.
        for (;;) {
            code = avcodec_receive_packet(codec.get(), packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return CString();
            if (code < 0)
                return AvError("the video encoder failed", code);
            // Writing the header may have changed the stream's time base, so codec ticks must be
            // converted or the video would play at the wrong speed.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next round.
            code = av_interleaved_write_frame(format.get(), packet.get());
            if (code < 0)
                return AvError("cannot write the video file", code);
        }
    }

    CString Finish()
    {
        // Draining comes before the trailer, since delayed packets must still go into the file.
        // The trailer is written even if draining failed, and the first error is the one returned.
        CString error = Send(nullptr);
        const int code = av_write_trailer(format.get());
        if (error.IsEmpty() && code < 0)
            error = AvError("cannot write the video file", code);
        // Closing here rather than in the deleter lets a failed final write be reported.
        if (format->pb && avio_closep(&format->pb) < 0 && error.IsEmpty())
            error = "cannot write the video file";
        return error;
    }
};

CWorkCmd::CWorkCmd(const char* name) : m_strName(name)
{
    setObjectName(QString::fromUtf8(name));
}

CWorkCmd::~CWorkCmd()
{
    // Joins the worker if a recording is still open; destroying a running std::thread would end
    // the program.
    Close(0);
}

BOOL CWorkCmd::LibAviOpen(const char* path, QWidget* window, int frameRate)
{
    if (m_bOpen || !window || frameRate <= 0)
        return FALSE;
    m_strPath = path;
    m_window = window;
    m_nFrameRate = frameRate;
    const QRect rect = GetScreenRect(window);
    // Rounds odd sizes up to even, because YUV420P shares colour among 2 by 2 pixels: 641 becomes
    // 642 and 640 stays. The size then holds for the whole recording.
    m_size = QSize((rect.width() + 1) & ~1, (rect.height() + 1) & ~1);
    if (m_size.isEmpty()) {
        SetError("the window has no size");
        return FALSE;
    }
    auto encoder = std::make_unique<Encoder>();
    const CString error = encoder->Open(m_strPath, m_size, frameRate);
    if (!error.IsEmpty()) {
        SetError(error);
        // Read before reset destroys the encoder; the reset closes the file, and only then is it
        // removed.
        const bool written = encoder->headerWritten;
        encoder.reset();
        if (written)
            QFile::remove(QString::fromUtf8(path));
        return FALSE;
    }
    m_encoder = std::move(encoder);
    m_bOpen = true;
    m_bEnd = false;
    m_nFramesTaken = m_nWritten = m_nDropped = 0;
    // Starts only after the encoder and the flags are set, as Run uses them at once.
    m_worker = std::thread([this] {
        pthread_setname_np(pthread_self(), "AviCmd");
        Run();
    });
    m_start = std::chrono::steady_clock::now();
    m_pTimer = new QTimer(this);
    m_pTimer->setTimerType(Qt::PreciseTimer);
    // Whole milliseconds only: 15 frames a second gives 66 instead of 66.7. Grab works from the
    // clock, so the rounding does not add up.
    m_pTimer->setInterval(std::max(1, 1000 / frameRate));
    connect(m_pTimer, &QTimer::timeout, this, [this] { Grab(); });
    m_pTimer->start();
    Grab();
    return TRUE;
}

void CWorkCmd::Grab()
{
    if (!m_window) {
        LibImageClose(0);
        return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    // Number of frames that should exist by now, counting frame 0 at time zero: at 10 a second,
    // 250000 microseconds give 2 + 1 = 3. A tick that comes too early finds nothing due.
    const long long due =
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * m_nFrameRate / 1000000 + 1;
    if (due <= m_nFramesTaken)
        return;
    // Asked anew each time, so the recording follows a window that moves. A larger window is cut
    // to m_size, a smaller one leaves black at the right and bottom.
    const QRect rect = GetScreenRect(m_window);
    QImage shot = GrabScreenRect(m_window, QRect(rect.topLeft(), rect.size().boundedTo(m_size)));
    QImage frame(m_size, QImage::Format_RGB32);
    frame.fill(Qt::black);
    if (!shot.isNull()) {
        QPainter painter(&frame);
        painter.drawImage(0, 0, shot);
    } else if (!m_lastFrame.isNull()) {
        frame = m_lastFrame;
    }
    m_lastFrame = frame;
    // Frames missed while the thread was busy repeat this picture.
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 3 taken and 6 due, frames 3, 4 and 5 all get this picture; QImage shares its pixels, so
    // repeats cost little. A dropped frame still uses up its number, which keeps later pictures at
    // their right time.
    for (; m_nFramesTaken < due; ++m_nFramesTaken) {
        if (int(m_queue.size()) >= MAX_QUEUED_FRAMES) {
            ++m_nDropped;
            continue;
        }
        m_queue.emplace_back(frame, m_nFramesTaken);
    }
    m_wake.notify_one();
}

void CWorkCmd::Run()
{
    for (;;) {
        std::pair<QImage, long long> item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_bEnd || !m_queue.empty(); });
            // An empty queue after the wait means the end was asked for, so pictures still queued
            // are encoded before the thread leaves.
            if (m_queue.empty())
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so a slow encoder does not hold up Grab. After an error the loop
        // carries on with the next picture and keeps the first message.
        const CString error = m_encoder->Encode(item.first, item.second);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!error.IsEmpty()) {
            if (m_strError.IsEmpty())
                m_strError = error;
        } else {
            ++m_nWritten;
        }
    }
}

// Ends the grabbing only; the worker, the queue and the file stay until Close.
void CWorkCmd::LibImageClose(int)
{
    if (m_pTimer) {
        m_pTimer->stop();
        delete m_pTimer;
        m_pTimer = nullptr;
    }
}

BOOL CWorkCmd::Close(int)
{
    if (!m_bOpen)
        return FALSE;
    // The timer goes first so that no picture is added after the end flag.
    LibImageClose(0);
    {
        // Setting the flag under the lock keeps the worker from missing it between its check and
        // its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnd = true;
    }
    m_wake.notify_one();
    if (m_worker.joinable())
        m_worker.join();
    const CString error = m_encoder->Finish();
    m_encoder.reset();
    m_bOpen = false;
    // SetError locks m_mutex itself, and std::mutex is not recursive, so this must stay ahead of
    // the lock below.
    if (!error.IsEmpty())
        SetError(error);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_strError.IsEmpty())
        AfxTraceTime("recording %s: %s", m_strPath.GetString(), m_strError.GetString());
    return m_strError.IsEmpty();
}

void CWorkCmd::SetError(const char* text)
{
    // Keeps the first error, as later ones are often its consequences.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_strError.IsEmpty())
        m_strError = text;
}

CString CWorkCmd::GetError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strError;
}

int CWorkCmd::GetWrittenCount() const
{
    // Counts pictures the encoder accepted; the worker changes it, hence the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nWritten;
}

int CWorkCmd::GetDroppedCount() const
{
    // Pictures that found MAX_QUEUED_FRAMES already waiting; they do not make Close fail.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nDropped;
}
