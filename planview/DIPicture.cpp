/*
 * Decodes a picture file into ready-made frames and shows them on the map, stretched over a
 * geographic rectangle or at a fixed pixel size. Reload builds the frames and bakes relief and
 * inversion into them, while grey and transparency are applied at drawing time. UpdatePoints turns
 * position, size and hot spot into m_rcScreen, which drawing, picking and the tracker read, so it
 * has to run first after a move or a change of view. Run steps the current frame by the clock.
 * m_lock guards the frames, delays and frame index, which a playback thread and the drawing code
 * share.
 */
#include "planview/DIPicture.h"

#include "planview/ChildView.h"
#include "planview/ItemZoom.h"
#include "planview/WmfImage.h"

#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "paintkit/Gdiplus.h"
#include "paintkit/ImageEffect.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

DI_REGISTER_KIND(DI_PICTURE, CDIPicture);

namespace {

// The count is cut to 32 bits and wraps after about 49.7 days; Run allows for that by subtracting
// unsigned values.
uint32_t SteadyTick()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int CRandom()
{
    return std::rand();
}

// Atomic, so a source can be exchanged while another thread is in Now or Reload.
std::atomic<CDIPicture::TickSource> s_tick{SteadyTick};
std::atomic<CDIPicture::RandomSource> s_random{CRandom};

using Lock = std::lock_guard<CCriticalSection>;

CString ProgramFolder()
{
    return theOption ? theOption->m_strExePath : GetProgramFolder();
}

// The picture of a file: bitmaps and animations through the platform's
// decoders, WMF through the metafile player. EMF and unreadable files give
// none.
std::unique_ptr<Gdiplus::Image> OpenPicture(const char* path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (LooksLikeEmf(data, size_t(bytes.size())))
        return nullptr;
    if (LooksLikeWmf(data, size_t(bytes.size()))) {
        const QImage drawn = RenderWmf(data, size_t(bytes.size()));
        if (drawn.isNull())
            return nullptr;
        return std::make_unique<Gdiplus::Bitmap>(drawn);
    }
    // A null image, a bad status and a zero width all count as unreadable, because Reload makes
    // bitmaps of the reported size.
    std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromMemory(data, size_t(bytes.size())));
    if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0)
        return nullptr;
    return image;
}

} // namespace

// Hands back the previous source so that the caller can restore it; null puts the steady clock
// back.
CDIPicture::TickSource CDIPicture::SetTickSource(TickSource source)
{
    return s_tick.exchange(source ? source : SteadyTick);
}

CDIPicture::RandomSource CDIPicture::SetRandomSource(RandomSource source)
{
    return s_random.exchange(source ? source : CRandom);
}

uint32_t CDIPicture::Now()
{
    return s_tick.load()();
}

CDIPicture::CDIPicture()
{
    LoadDefault();
}

CDIPicture::~CDIPicture()
{
    Lock hold(m_lock);
    ReleaseFrames();
}

// Built-in values come first and the settings replace them if there are any. The picture is loaded
// last, because Reload reads the relief, inversion and size set here.
void CDIPicture::LoadDefault()
{
    CString path = ProgramFolder() + "images/logo.png";
    m_bRelief = 0, m_bInverse = 0, m_bGrey = 0, m_bTransparent = 0, m_nAlpha = 128, m_bFixedSize = 1;
    m_strName = "图片";
    m_vSize = CVec2Temp<double>(155, 65);
    if (CRegFile* reg = theRegFilePlanview) {
        m_bRelief = reg->GetBool("PicRs", 0);
        m_bInverse = reg->GetBool("PicIc", 0);
        m_bGrey = reg->GetBool("PicMn", 0);
        m_bTransparent = reg->GetBool("PicAe", 0);
        // Keeps the low byte of the setting: 300 becomes 44.
        m_nAlpha = BYTE(reg->GetLong("PicAa", 128) & 0xff);
        m_bFixedSize = reg->GetBool("PicFx", 1);
        m_strName = reg->GetString("PicNm", "图片");
        m_vSize = reg->GetVec2Double("PicSz", CVec2Temp<double>(155, 65));
        // Read after the size, whose middle is the default hot spot: 155 by 65 gives (77.5, 32.5).
        const Gdiplus::PointF hot = reg->GetPointF(
            "PicHt", Gdiplus::PointF(Gdiplus::REAL(m_vSize.x / 2), Gdiplus::REAL(m_vSize.y / 2)));
        m_vHot = CVec2Temp<double>(hot.X, hot.Y);
        path = reg->GetString("PicPt", path);
    } else {
        m_vHot = CVec2Temp<double>(m_vSize.x / 2, m_vSize.y / 2);
    }
    Load(path);
}

// Does not take m_lock itself; the caller must hold it, as the destructor and Reload do.
void CDIPicture::ReleaseFrames()
{
    m_frames.clear();
    m_delays.clear();
    m_nCurrent = 0;
    m_fImageWidth = 0;
    m_fImageHeight = 0;
}

// A null path becomes an empty one. Reload takes and frees the lock on its own, so it is taken
// again here for the answer.
int CDIPicture::Load(const char* path)
{
    m_strPath = path ? path : "";
    Reload();
    Lock hold(m_lock);
    return !m_frames.empty();
}

void CDIPicture::Reload()
{
    // Held during the whole decoding, so Draw and Run see either the old frames or the complete
    // new list. A file that gives no picture leaves the list empty and the image size at zero.
    Lock hold(m_lock);
    ReleaseFrames();
    std::unique_ptr<Gdiplus::Image> image = OpenPicture(m_strPath);
    if (image) {
        m_fImageWidth = float(image->GetWidth());
        m_fImageHeight = float(image->GetHeight());
        // A width of zero asks for the picture's own pixel size; the height is not looked at.
        if (m_vSize.x == 0) {
            m_vSize = CVec2Temp<double>(m_fImageWidth, m_fImageHeight);
            m_rcScreen.Width = m_fImageWidth;
            m_rcScreen.Height = m_fImageHeight;
        }
        GUID dimension{};
        image->GetFrameDimensionsList(&dimension, 1);
        const UINT count = image->GetFrameCount(&dimension);
        const int w = int(m_fImageWidth), h = int(m_fImageHeight);
        for (UINT i = 0; i < count; ++i) {
            image->SelectActiveFrame(&Gdiplus::FrameDimensionTime, i);
            // The image has one active frame at a time, so each is drawn into a bitmap of its own.
            // The inner block ends the Graphics before that bitmap is cloned.
            Gdiplus::Bitmap drawn(w, h, Gdiplus::PixelFormat32bppARGB);
            {
                Gdiplus::Graphics g(&drawn);
                g.DrawImage(image.get(), 0, 0, w, h);
            }
            std::unique_ptr<Gdiplus::Bitmap> kept(drawn.Clone(0, 0, w, h, Gdiplus::PixelFormat32bppARGB));
            if (!kept)
                continue;
            // Relief and inversion both show: the relief is inverted.
            if (m_bRelief)
                CImageEffect::Raised(&drawn, kept.get());
            // With relief on, kept already holds the relief and is both source and target;
            // otherwise the inversion starts from the plain drawing.
            if (m_bInverse)
                CImageEffect::InverseColor(m_bRelief ? kept.get() : &drawn, kept.get());
            m_frames.push_back(std::move(kept));
        }
        // The size covers the item header and its values, and item->value points into the same
        // block, so the delays are copied out before the block goes. The length is in bytes: 48
        // gives 12 delays. A picture without this property leaves m_delays empty, and Run then
        // stays on one frame.
        const UINT size = image->GetPropertyItemSize(Gdiplus::PropertyTagFrameDelay);
        if (size >= sizeof(Gdiplus::PropertyItem)) {
            std::vector<BYTE> block(size);
            auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(block.data());
            if (image->GetPropertyItem(Gdiplus::PropertyTagFrameDelay, size, item) == Gdiplus::Ok && item->value) {
                const auto* values = static_cast<const uint32_t*>(item->value);
                m_delays.assign(values, values + item->length / 4);
            }
        }
    }
    // Starts on a random frame: 21 from the source with 8 frames gives frame 5. The source must
    // not return negative numbers, since the remainder keeps the sign and is used as an index.
    m_nCurrent = m_frames.empty() ? 0 : s_random.load()() % int(m_frames.size());
    m_nLastTick = Now();
}

// The caller already holds m_lock, so this relies on the same thread being able to enter it twice.
Gdiplus::Image* CDIPicture::GetImage()
{
    Lock hold(m_lock);
    return m_frames.empty() ? nullptr : m_frames[size_t(m_nCurrent)].get();
}

int CDIPicture::GetFrameCount()
{
    Lock hold(m_lock);
    return int(m_frames.size());
}

int CDIPicture::GetCurrentFrame()
{
    Lock hold(m_lock);
    return m_nCurrent;
}

// Looks at the frame count alone, whereas Run also needs delays.
int CDIPicture::IsDynamic()
{
    Lock hold(m_lock);
    return m_frames.size() >= 2;
}

// Returns 1 when the frame changed. A late call still moves on by one frame, and the next delay
// counts from now.
int CDIPicture::Run()
{
    Lock hold(m_lock);
    if (m_frames.size() < 2 || m_delays.empty())
        return 0;
    const uint32_t now = Now();
    // A frame beyond the end of the delay list has delay 0 and is left as soon as the clock has
    // moved.
    const uint32_t delay = size_t(m_nCurrent) < m_delays.size() ? m_delays[size_t(m_nCurrent)] : 0;
    // Delays are hundredths of a second and ticks are milliseconds: a delay of 7 ends once more
    // than 70 ms have passed. The unsigned difference survives the wrap: from 4294967290 to 10 is
    // 16.
    if (now - m_nLastTick <= delay * 10)
        return 0;
    m_nLastTick = now;
    m_nCurrent = (m_nCurrent + 1) % int(m_frames.size());
    return 1;
}

void CDIPicture::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    if (m_bFixedSize) {
        Gdiplus::PointF p;
        ProjectPoint(m_vPos, p, centre, size, pair);
        m_rcScreen = Gdiplus::RectF(p.X - float(m_vHot.x), p.Y - float(m_vHot.y), float(m_vSize.x), float(m_vSize.y));
        return;
    }
    // Here size and hot spot are in map units, and y grows upwards. Position (100, 30), hot spot
    // (2, 1) and size (4, 2) give the corners (98, 31) and (102, 29).
    const CVec2Temp<double> plt(m_vPos.x - m_vHot.x, m_vPos.y + m_vHot.y);
    const CVec2Temp<double> pbr(plt.x + m_vSize.x, plt.y - m_vSize.y);
    Gdiplus::PointF a, b;
    ProjectPoint(plt, a, centre, size, pair);
    ProjectPoint(pbr, b, centre, size, pair);
    m_rcScreen = Gdiplus::RectF(a.X, a.Y, b.X - a.X, b.Y - a.Y);
}

// The inverse of CalcBound: the hot spot keeps its offset and the position is worked out from the
// top left corner. For a fixed size the pixel size is taken instead, and without a 2D map the
// position stays on that corner.
void CDIPicture::SetBound(CVec2Temp<double>& plt, CVec2Temp<double>& pbr, CSize& size)
{
    m_vPos = plt;
    if (!m_bFixedSize) {
        m_vSize = CVec2Temp<double>(pbr.x - plt.x, plt.y - pbr.y);
        m_vPos = CVec2Temp<double>(plt.x + m_vHot.x, plt.y - m_vHot.y);
        return;
    }
    m_vSize = CVec2Temp<double>(size.cx, size.cy);
    if (!the2dMap)
        return;
    Gdiplus::PointF p;
    the2dMap->GetPosByCrood(plt, p);
    CPoint hot(int(p.X + float(m_vHot.x)), int(p.Y + float(m_vHot.y)));
    the2dMap->GetCroodByPos(m_vPos, hot);
}

void CDIPicture::CalcBound()
{
    if (!m_bFixedSize) {
        // The same numbers the projection uses, so the bound holds before
        // the picture was ever shown.
        lt = CVec2Temp<double>(m_vPos.x - m_vHot.x, m_vPos.y + m_vHot.y);
        br = CVec2Temp<double>(lt.x + m_vSize.x, lt.y - m_vSize.y);
        return;
    }
    if (!the2dMap) {
        // Without a map the pixel size is scaled by the item's own zoom: at 0.01 degrees a pixel,
        // a width of 155 covers 1.55 degrees.
        const double d = DegreesPerPixel(ItemZoom(*this));
        lt = CVec2Temp<double>(m_vPos.x - m_vHot.x * d, m_vPos.y + m_vHot.y * d);
        br = CVec2Temp<double>(lt.x + m_vSize.x * d, lt.y - m_vSize.y * d);
        return;
    }
    // A fixed-size picture covers more ground the farther the view is out:
    // its bound follows the 2D map's current view.
    Gdiplus::PointF p;
    the2dMap->GetPosByCrood(m_vPos, p);
    const float x = p.X - float(m_vHot.x), y = p.Y - float(m_vHot.y);
    CPoint a{int(x), int(y)};
    CPoint b{int(x + float(m_vSize.x)), int(y + float(m_vSize.y))};
    the2dMap->GetCroodByPos(lt, a);
    the2dMap->GetCroodByPos(br, b);
}

void CDIPicture::GetTrackerRect(CRect& out)
{
    out.left = int(m_rcScreen.X);
    out.top = int(m_rcScreen.Y);
    out.right = int(m_rcScreen.X + m_rcScreen.Width);
    out.bottom = int(m_rcScreen.Y + m_rcScreen.Height);
}

// Left and top edges belong to the picture, right and bottom do not: X 10 with width 5 takes
// pixels 10 to 14.
int CDIPicture::IsPicked(CPoint& pt)
{
    return m_rcScreen.X <= pt.x && pt.x < m_rcScreen.X + m_rcScreen.Width && m_rcScreen.Y <= pt.y &&
           pt.y < m_rcScreen.Y + m_rcScreen.Height;
}

void CDIPicture::Draw(Gdiplus::Graphics* g)
{
    if (!g)
        return;
    // The playback worker and a reload change the frames: hold them while drawing.
    Lock hold(m_lock);
    if (!m_frames.empty()) {
        Gdiplus::ImageAttributes attributes;
        if (m_bGrey)
            attributes.SetOutputChannel(Gdiplus::ColorChannelFlagsK, Gdiplus::ColorAdjustTypeBitmap);
        if (m_bTransparent) {
            // An identity matrix except for alpha, which is multiplied: 128 gives about 0.502.
            // Pixels that are already transparent stay so.
            Gdiplus::ColorMatrix matrix{};
            for (int i = 0; i < 5; ++i)
                matrix.m[i][i] = 1.0f;
            matrix.m[3][3] = float(m_nAlpha) / 255.0f;
            attributes.SetColorMatrix(&matrix, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeBitmap);
        }
        g->DrawImage(m_frames[size_t(m_nCurrent)].get(), m_rcScreen, 0, 0, m_fImageWidth, m_fImageHeight,
                     Gdiplus::UnitPixel, &attributes);
        return;
    }
    const Gdiplus::SolidBrush grey{Gdiplus::Color(kNoPictureColor)};
    g->FillRectangle(&grey, m_rcScreen);
    if (theGdiplus)
        theGdiplus->DrawTextW(g, int(m_rcScreen.X), int(m_rcScreen.Y), L"%ls", L"无图片");
}

// Reading must keep the order of writing, field by field. Reload comes last because it needs the
// path, size and effect flags just read.
void CDIPicture::Serialize(CArchive& ar)
{
    CDI_Base::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_strPath << m_vPos << m_vSize << m_vHot << m_bFixedSize << m_nAlpha << m_bTransparent << m_bGrey
           << m_bRelief << m_bInverse;
        return;
    }
    ar >> m_strPath >> m_vPos >> m_vSize >> m_vHot >> m_bFixedSize >> m_nAlpha >> m_bTransparent >> m_bGrey >>
        m_bRelief >> m_bInverse;
    Reload();
}

// The box comes from lt and br, so CalcBound must have run since the last move. A fixed-size
// picture is exported with the ground it covered at that moment.
void CDIPicture::ExportKml(FILE* file)
{
    if (!file)
        return;
    std::fprintf(file, "<GroundOverlay>\n");
    std::fprintf(file, "<name>%s</name>\n", KmlText(m_strName).GetString());
    std::fprintf(file, "<Icon>\n<href>%s</href>\n</Icon>\n", KmlText(m_strPath).GetString());
    std::fprintf(file, "<gx:altitudeMode>clampToSeaFloor</gx:altitudeMode>\n");
    std::fprintf(file, "<LatLonBox>\n");
    std::fprintf(file, "<north>%f</north>\n", lt.y);
    std::fprintf(file, "<south>%f</south>\n", br.y);
    std::fprintf(file, "<east>%f</east>\n", br.x);
    std::fprintf(file, "<west>%f</west>\n", lt.x);
    std::fprintf(file, "</LatLonBox>\n");
    std::fprintf(file, "</GroundOverlay>\n");
}

// Copying is deleted for this class, so the members are carried over one by one. Load must follow
// the flags, as the frames are decoded anew with the effects baked in; the clone starts on its own
// random frame.
CDI_Base* CDIPicture::Clone()
{
    auto* clone = new CDIPicture();
    clone->m_strName = m_strName + "-复制";
    clone->lt = lt;
    clone->br = br;
    clone->zmin = zmin;
    clone->zmax = zmax;
    clone->m_vSize = m_vSize;
    clone->m_vPos = m_vPos;
    clone->m_vHot = m_vHot;
    clone->m_bFixedSize = m_bFixedSize;
    clone->m_nAlpha = m_nAlpha;
    clone->m_bTransparent = m_bTransparent;
    clone->m_bRelief = m_bRelief;
    clone->m_bInverse = m_bInverse;
    clone->m_bGrey = m_bGrey;
    clone->Load(m_strPath);
    return clone;
}
