/*
 * Checks that sound buffers keep their samples and loop flag with or without an audio output, that
 * the reader repeats or ends as asked, and that unplayable formats give no buffer.
 */
#include "audiokit/SoundApp.h"

#include <QIODevice>
#include <QWidget>

#include <gtest/gtest.h>
#include <memory>

namespace {

WAVEFORMATEX Pcm(WORD channels, WORD bits)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = 8000;
    f.wBitsPerSample = bits;
    // One channel of 16 bits gives 2 bytes a block, and so 16000 bytes a second at 8000 samples.
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

TEST(SoundApp, BuffersKeepTheirSamplesAndLoopWithOrWithoutADevice)
{
    QWidget frame;
    CSoundApp engine;
    ASSERT_TRUE(engine.Create(&frame));
    const std::vector<BYTE> samples = {1, 2, 3, 4, 5, 6};
    std::shared_ptr<CSoundBuffer> buffer = engine.CreateSoundBuffer(Pcm(1, 16), samples);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetData(), samples);
    buffer->Play(1);
    EXPECT_TRUE(buffer->IsLooping());
    // Whether sound really plays depends on the machine, so only the case without a device is
    // checked.
    if (!engine.HasDevice()) {
        EXPECT_FALSE(buffer->IsPlaying()); // nothing to play on, and nothing breaks
    }
    buffer->Stop();
    EXPECT_FALSE(buffer->IsPlaying());
}

TEST(SoundApp, TheReaderGoesRoundTheSamplesWhenLooping)
{
    const std::vector<BYTE> samples = {1, 2, 3};
    std::unique_ptr<QIODevice> looping(CSoundBuffer::MakeReader(samples, 1, nullptr));
    // Eight bytes from three are two full rounds and the first two bytes of the third.
    EXPECT_EQ(looping->read(8), QByteArray("\x01\x02\x03\x01\x02\x03\x01\x02", 8));
    std::unique_ptr<QIODevice> once(CSoundBuffer::MakeReader(samples, 0, nullptr));
    EXPECT_EQ(once->read(8), QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(once->read(8), QByteArray());
}

TEST(SoundApp, FormatsItCannotPlayGiveNoBuffer)
{
    CSoundApp engine;
    // Without a frame the engine binds to the application's thread, or to the current one.
    engine.Create(nullptr);
    WAVEFORMATEX floatFormat = Pcm(1, 32);
    floatFormat.wFormatTag = 3;
    EXPECT_EQ(engine.CreateSoundBuffer(floatFormat, {1, 2, 3, 4}), nullptr);
    // The format is fine but for its six channels.
    EXPECT_EQ(engine.CreateSoundBuffer(Pcm(6, 16), {1, 2}), nullptr);
    EXPECT_EQ(engine.CreateSoundBuffer(Pcm(2, 16), {}), nullptr);
    EXPECT_NE(engine.CreateSoundBuffer(Pcm(2, 8), {1, 2}), nullptr);
}

} // namespace
