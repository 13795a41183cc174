/*
 * Draws an aircraft icon turned to its heading. SetFlightData stores position and heading,
 * UpdatePoints projects the position, and Draw paints there, fetching the icon on first use.
 */
#include "planview/DIFlight.h"

#include "planview/ItemZoom.h"

#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "webfetch/ThumbpinImages.h"

CDIFlight::~CDIFlight() = default;

void CDIFlight::SetFlightData(CVec3Temp<double>& data)
{
    m_vPos = CVec2Temp<double>(data.x, data.y);
    m_fHeading = float(data.z);
}

void CDIFlight::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    ProjectPoint(m_vPos, m_ptScreen, centre, size, pair);
}

void CDIFlight::Draw(Gdiplus::Graphics* g)
{
    if (!g)
        return;
    // A failed lookup leaves the pointer null, so the next Draw tries again; meanwhile a red
    // square marks the aircraft.
    if (!m_pImage && theThumbpinImages) {
        const CString folder = theOption ? theOption->m_strExePath : GetProgramFolder();
        m_pImage = theThumbpinImages->GetImage(theThumbpinImages->GetLocalImage(folder + kIconFile));
    }
    const Gdiplus::REAL half = kIconSide / 2;
    if (!m_pImage) {
        const Gdiplus::Pen red(Gdiplus::Color(0xffff0000), 1);
        g->DrawRectangle(&red, m_ptScreen.X - half, m_ptScreen.Y - half, Gdiplus::REAL(kIconSide),
                         Gdiplus::REAL(kIconSide));
        return;
    }
    // The origin moves to the aircraft before the rotation, so the image, drawn from -16 to 16,
    // turns about its own centre.
    g->TranslateTransform(m_ptScreen.X, m_ptScreen.Y);
    g->RotateTransform(m_fHeading);
    g->DrawImage(m_pImage, -half, -half, Gdiplus::REAL(kIconSide), Gdiplus::REAL(kIconSide));
    g->ResetTransform();
}
