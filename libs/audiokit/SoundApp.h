#pragma once
// CSoundApp: the sound engine over Qt Multimedia, in place of the DirectSound
// object of the system. It makes looping sound buffers from a WAV file's
// format and samples and plays them on the default audio output. A machine
// without an audio output still gets a working engine: its buffers hold their
// samples and play nothing.
//
// It depends only on the ground floor, so that the sound points of planview
// can call it (see ARCHITECTURE.md).

#include "basekit/WaveFile.h"
#include "win/Types.h"

#include <QObject>
#include <QPointer>

#include <mutex>

#include <memory>
#include <vector>

class QAudioSink;
class QIODevice;
class QWidget;

class CSoundBuffer;

class CSoundApp {
public:
    CSoundApp();
    virtual ~CSoundApp();
    CSoundApp(const CSoundApp&) = delete;
    CSoundApp& operator=(const CSoundApp&) = delete;

    // Binds the engine to the thread of the frame (the user interface
    // thread): every audio output lives there. Non-zero on success, also
    // without an audio device.
    BOOL Create(QWidget* frame);
    int IsCreated() const { return m_pHome != nullptr; }
    // Whether an audio output exists to play on.
    int HasDevice() const;

    // A buffer holding the samples in the format; null for a format the
    // engine cannot play (only PCM of 8 or 16 bits, one or two channels) or
    // without samples. Any thread may call it.
    std::shared_ptr<CSoundBuffer> CreateSoundBuffer(const WAVEFORMATEX& format, std::vector<BYTE> samples);

private:
    friend class CSoundBuffer;
    QPointer<QObject> m_pHome; // lives in the frame's thread
};

// One sound: its samples and, while it plays, an audio output that reads
// them round and round.
class CSoundBuffer {
public:
    CSoundBuffer(QObject* home, const WAVEFORMATEX& format, std::vector<BYTE> samples);
    ~CSoundBuffer();
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    const WAVEFORMATEX& GetFormat() const { return m_format; }
    const std::vector<BYTE>& GetData() const { return m_samples; }

    // Plays from the start; with loop the samples repeat until Stop.
    void Play(int loop);
    void Stop();
    int IsLooping() const { return m_bLoop; }
    // Non-zero while Play holds and an audio output takes the samples.
    int IsPlaying() const;

    // A device that reads the samples, from the start and (with loop) round
    // and round; the audio output pulls from it.
    static QIODevice* MakeReader(const std::vector<BYTE>& samples, int loop, QObject* parent);

private:
    struct Output; // the audio output, made and ended in the home thread

    QPointer<QObject> m_pHome;
    WAVEFORMATEX m_format;
    std::vector<BYTE> m_samples;
    int m_bLoop = 0;
    std::shared_ptr<Output> m_pOutput;
};

// Made by the main frame at its creation, deleted when it closes; null
// before and after (sound points then stay silent).
extern CSoundApp* theSoundApp;
