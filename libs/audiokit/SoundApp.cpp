/*
 * Plays PCM samples through Qt audio sinks that are made, stopped and deleted in one home thread,
 * whichever thread calls Play or Stop. CSoundApp::Create has to come before CreateSoundBuffer,
 * because a buffer takes the home object at its construction. Play marks the shared Output as
 * wanted and posts a call that makes the sink, which then pulls bytes from a LoopReader. Stop
 * withdraws the mark and takes the sink away, so a posted call that runs later makes nothing.
 */
#include "audiokit/SoundApp.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstring>

CSoundApp* theSoundApp = nullptr;

namespace {

// Reads the samples from the start, round and round when looping.
class LoopReader : public QIODevice {
public:
    // The reader keeps its own copy of the samples, so it does not depend on the vector it was
    // given.
    LoopReader(const std::vector<BYTE>& samples, bool loop, QObject* parent)
        : QIODevice(parent), m_samples(samples), m_loop(loop)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        // A looping reader never runs out, so it reports a large constant instead of what is left
        // of this round.
        if (m_loop && !m_samples.empty())
            return std::numeric_limits<qint32>::max();
        return qint64(m_samples.size() - m_pos) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        qint64 done = 0;
        // The test for empty samples also prevents an endless loop, since done would never grow. A
        // request for 8 bytes from 3 looping bytes copies 3, 3 and 2; without looping it copies 3,
        // and the next call returns 0.
        while (done < max && !m_samples.empty()) {
            if (m_pos == m_samples.size()) {
                if (!m_loop)
                    break;
                m_pos = 0;
            }
            const qint64 n = std::min<qint64>(max - done, qint64(m_samples.size() - m_pos));
            std::memcpy(data + done, m_samples.data() + m_pos, size_t(n));
            m_pos += size_t(n);
            done += n;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::vector<BYTE> m_samples;
    size_t m_pos = 0;
    bool m_loop;
};

bool Playable(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec > 0;
}

QAudioFormat ToQtFormat(const WAVEFORMATEX& f)
{
    QAudioFormat format;
    format.setSampleRate(int(f.nSamplesPerSec));
    format.setChannelCount(f.nChannels);
    // PCM samples in WAV data are unsigned at 8 bits and signed at 16.
    format.setSampleFormat(f.wBitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    return format;
}

// Runs the call in the home object's thread, at once when already there.
template <class F>
void AtHome(QObject* home, F call)
{
    if (!home)
        return;
    // A queued call runs after the caller has gone on, so it must own whatever it uses. Qt drops
    // it if the home object is destroyed first.
    if (QThread::currentThread() == home->thread())
        call();
    else
        QMetaObject::invokeMethod(home, call, Qt::QueuedConnection);
}

} // namespace

CSoundApp::CSoundApp() = default;

CSoundApp::~CSoundApp()
{
    // The sinks are children of the home object and are deleted with it.
    delete m_pHome.data();
}

BOOL CSoundApp::Create(QWidget* frame)
{
    // A second call keeps the first home, even for another frame.
    if (m_pHome)
        return TRUE;
    auto* home = new QObject;
    home->setObjectName("SoundApp");
    QThread* thread = frame ? frame->thread() : QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                                                               : QThread::currentThread();
    // An object can be moved only from the thread it lives in, so this happens here, before others
    // can see it.
    if (home->thread() != thread)
        home->moveToThread(thread);
    m_pHome = home;
    return TRUE;
}

int CSoundApp::HasDevice() const
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

std::shared_ptr<CSoundBuffer> CSoundApp::CreateSoundBuffer(const WAVEFORMATEX& format, std::vector<BYTE> samples)
{
    if (!Playable(format) || samples.empty())
        return nullptr;
    return std::make_shared<CSoundBuffer>(m_pHome.data(), format, std::move(samples));
}

// Shared by the buffer and its posted calls, so it outlives the buffer if a call is still waiting.
// The lock guards both other fields.
struct CSoundBuffer::Output {
    std::mutex lock;
    bool wanted = false;
    QPointer<QAudioSink> sink;
};

CSoundBuffer::CSoundBuffer(QObject* home, const WAVEFORMATEX& format, std::vector<BYTE> samples)
    : m_pHome(home), m_format(format), m_samples(std::move(samples)), m_pOutput(std::make_shared<Output>())
{
}

CSoundBuffer::~CSoundBuffer()
{
    Stop();
}

QIODevice* CSoundBuffer::MakeReader(const std::vector<BYTE>& samples, int loop, QObject* parent)
{
    return new LoopReader(samples, loop != 0, parent);
}

void CSoundBuffer::Play(int loop)
{
    Stop();
    m_bLoop = loop ? 1 : 0;
    {
        // The lock is released before AtHome, which may run the call at once in this thread and
        // lock the same mutex again.
        std::lock_guard<std::mutex> hold(m_pOutput->lock);
        m_pOutput->wanted = true;
    }
    QObject* home = m_pHome.data();
    if (!home || QMediaDevices::defaultAudioOutput().isNull())
        return; // nothing to play on: the buffer keeps its samples all the same
    // The output is made in the home thread; a Stop (or the buffer's end)
    // before it runs leaves nothing behind.
    AtHome(home, [home, out = m_pOutput, format = ToQtFormat(m_format), samples = m_samples, loop = m_bLoop]() {
        std::lock_guard<std::mutex> hold(out->lock);
        // Not wanted means that Stop came first. An existing sink means that an earlier posted
        // call already made it, as after Play, Stop, Play in quick succession.
        if (!out->wanted || out->sink)
            return;
        auto* sink = new QAudioSink(QMediaDevices::defaultAudioOutput(), format, home);
        // The reader is a child of the sink and goes away with it.
        sink->start(MakeReader(samples, loop, sink));
        out->sink = sink;
    });
}

void CSoundBuffer::Stop()
{
    QAudioSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_pOutput->lock);
        m_pOutput->wanted = false;
        // The pointer is taken and cleared under one lock, so two Stops at once cannot both end
        // the same sink.
        sink = m_pOutput->sink.data();
        m_pOutput->sink = nullptr;
    }
    if (sink) {
        AtHome(sink, [sink]() {
            sink->stop();
            sink->deleteLater();
        });
    }
}

int CSoundBuffer::IsPlaying() const
{
    std::lock_guard<std::mutex> hold(m_pOutput->lock);
    // Gives 0 until the posted call has made the sink, and again once a sound without loop has run
    // out.
    return m_pOutput->wanted && m_pOutput->sink && m_pOutput->sink->state() == QAudio::ActiveState;
}
