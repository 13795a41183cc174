/*
 * Loads, places, draws and stores a map point that has a sound. Reading a record restores position
 * and path, and LoadWave then turns the file into a playing buffer. UpdatePoints projects m_vPos
 * into m_ptScreen, which Draw and GetTrackerRect rely on, so it has to run before them; CalcBound
 * works from m_vPos in map units instead.
 */
#include "planview/3DSound.h"

#include "planview/ItemZoom.h"

#include "audiokit/SoundApp.h"
#include "basekit/FileUtil.h"
#include "basekit/WaveFile.h"
#include "opt/Option.h"
#include "win/Codepage.h"

#include <algorithm>
#include <cstring>
#include <mutex>

DI_REGISTER_KIND(DI_3DSOUND, C3DSound);

C3DSound::C3DSound()
{
    m_strName = "声音";
}

C3DSound::~C3DSound() = default;

Gdiplus::Image* C3DSound::GetIcon()
{
    static std::mutex lock;
    static std::unique_ptr<Gdiplus::Image> icon; // kept for the life of the process
    std::lock_guard<std::mutex> hold(lock);
    // A failed read is not kept, so the next call tries again. The lock stops two threads from
    // loading the icon at once.
    if (!icon) {
        const CString folder = theOption ? theOption->m_strExePath : GetProgramFolder();
        std::unique_ptr<Gdiplus::Image> read(
            new Gdiplus::Image(win::Utf8ToWide((folder + kIconFile).GetString()).c_str(), FALSE));
        if (read->GetLastStatus() == Gdiplus::Ok && read->GetWidth() > 0)
            icon = std::move(read);
    }
    return icon.get();
}

void C3DSound::SetCoord(CVec2Temp<double>& point)
{
    m_vPos = point;
    CalcBound();
}

void C3DSound::SetCoord(Gdiplus::PointF& p)
{
    m_vPos = CVec2Temp<double>(p.X, p.Y);
}

void C3DSound::LoadWave()
{
    // Dropped first, so every early return below leaves the point silent and not playing the
    // previous file.
    m_pBuffer.reset();
    CWaveFile wave;
    if (!wave.Open(m_strWave))
        return;
    const WAVEFORMATEX* format = wave.GetFormat();
    // A positioned sound needs one channel; the engine may be missing.
    if (!format || format->nChannels != 1 || !theSoundApp)
        return;
    // The size is what the file really holds, not what its header claims.
    std::vector<BYTE> samples(wave.GetSize());
    DWORD read = 0;
    if (samples.empty() || !wave.Read(samples.data(), DWORD(samples.size()), &read) || read == 0)
        return;
    samples.resize(read);
    std::shared_ptr<CSoundBuffer> buffer = theSoundApp->CreateSoundBuffer(*format, std::move(samples));
    if (!buffer)
        return;
    buffer->Play(1);
    m_pBuffer = std::move(buffer);
}

void C3DSound::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_vPos << m_strWave;
        return;
    }
    ar >> m_vPos >> m_strWave;
    LoadWave();
}

void C3DSound::GetDetailInfo(char* out)
{
    // ReverseFind gives -1 when there is no separator, and Mid(0) then takes the whole string.
    const int slash = std::max(m_strWave.ReverseFind('\\'), m_strWave.ReverseFind('/'));
    std::string name = m_strWave.Mid(slash + 1).str();
    if (name.size() > size_t(kDetailBytes - 1)) {
        // Cuts at 255 bytes and steps back over UTF-8 continuation bytes: if a three-byte
        // character starts at byte 254, the cut moves from 255 to 254.
        size_t end = size_t(kDetailBytes - 1);
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end; // a whole character
        name.resize(end);
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
}

void C3DSound::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    ProjectPoint(m_vPos, m_ptScreen, centre, size, pair);
}

void C3DSound::Draw(Gdiplus::Graphics* g)
{
    if (!g)
        return;
    if (Gdiplus::Image* icon = GetIcon()) {
        // The offsets put pixel (14, 31) of the icon on the point.
        g->DrawImage(icon, m_ptScreen.X - kIconOffsetX, m_ptScreen.Y - kIconOffsetY);
        return;
    }
    const Gdiplus::Pen red(Gdiplus::Color(0xffff0000), 2);
    g->DrawEllipse(&red, m_ptScreen.X, m_ptScreen.Y, 5.0f, 5.0f);
}

void C3DSound::CalcBound()
{
    // Ten pixels at the middle zoom, in degrees. The box is centred on the point in x and extends
    // downwards from it, so br.y is the smaller value.
    const double d = 10 * DegreesPerPixel(MiddleZoom(*this));
    lt = CVec2Temp<double>(m_vPos.x - d / 2, m_vPos.y);
    br = CVec2Temp<double>(m_vPos.x + d / 2, m_vPos.y - d);
}

void C3DSound::GetTrackerRect(CRect& out)
{
    out.left = int(m_ptScreen.X);
    out.top = int(m_ptScreen.Y);
    out.right = int(m_ptScreen.X + 32);
    out.bottom = int(m_ptScreen.Y + 32);
}
