/*
 * Shows a model as a fixed-size icon centred on its position. SetCoord stores the position and
 * renews the bound, UpdatePoints projects it, and Draw and GetTrackerRect use the projected point.
 * The bound is symmetric about the position, which lets Serialize recover the position from its
 * centre.
 */
#include "planview/DIModel.h"

#include "planview/ItemZoom.h"

#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "win/Codepage.h"

DI_REGISTER_KIND(DI_MODEL, CDIModel);

CDIModel::CDIModel()
{
    const CString folder = theOption ? theOption->m_strExePath : GetProgramFolder();
    // The two parts are joined as they are, so the folder has to end with a separator.
    const CString path = folder + kIconFile;
    m_pIcon.reset(new Gdiplus::Image(win::Utf8ToWide(path.GetString()).c_str(), FALSE));
    // GDI+ reports a failed load through the status and does not throw. The icon is then dropped
    // and Draw shows nothing.
    if (m_pIcon->GetLastStatus() != Gdiplus::Ok || m_pIcon->GetWidth() == 0)
        m_pIcon.reset();
    m_strName = theRegFilePlanview ? theRegFilePlanview->GetString("MlNme", "模型") : CString("模型");
}

CDIModel::CDIModel(const CDIModel& other) : CDI_Base(other)
{
    *this = other;
}

CDIModel& CDIModel::operator=(const CDIModel& other)
{
    if (this == &other)
        return *this;
    CDI_Base::operator=(other);
    m_vPos = other.m_vPos;
    m_ptScreen = other.m_ptScreen;
    // Each model owns its icon, so a copy needs its own clone.
    m_pIcon.reset(other.m_pIcon ? other.m_pIcon->Clone() : nullptr);
    return *this;
}

CDIModel::~CDIModel() = default;

void CDIModel::Serialize(CArchive& ar)
{
    CDI_Base::Serialize(ar);
    // The record keeps no position; the bound (centred on the model) does
    // where the item database gave one.
    if (!ar.IsStoring() && !IsNull())
        GetBoundCenter(m_vPos);
}

int CDIModel::operator==(CDI_Base* other)
{
    auto* o = dynamic_cast<CDIModel*>(other);
    return o && other->Type() == DI_MODEL && m_strName == o->m_strName && m_vPos.x == o->m_vPos.x &&
           m_vPos.y == o->m_vPos.y;
}

void CDIModel::SetCoord(CVec2Temp<double>& point)
{
    // CalcBound reads the position, so it must be stored first.
    m_vPos = point;
    CalcBound();
}

void CDIModel::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    ProjectPoint(m_vPos, m_ptScreen, centre, size, pair);
}

void CDIModel::Draw(Gdiplus::Graphics* g)
{
    if (g && m_pIcon)
        g->DrawImage(m_pIcon.get(), m_ptScreen.X - kIconSide / 2, m_ptScreen.Y - kIconSide / 2,
                     Gdiplus::REAL(kIconSide), Gdiplus::REAL(kIconSide));
}

void CDIModel::CalcBound()
{
    // Half the icon is 16 pixels; at 0.01 degrees per pixel the bound reaches 0.16 degrees each
    // way.
    const double d = DegreesPerPixel(ItemZoom(*this)) * 0.5 * kIconSide;
    lt = CVec2Temp<double>(m_vPos.x - d, m_vPos.y + d);
    br = CVec2Temp<double>(m_vPos.x + d, m_vPos.y - d);
}

void CDIModel::GetTrackerRect(CRect& out)
{
    out.left = int(m_ptScreen.X - kIconSide / 2);
    out.top = int(m_ptScreen.Y - kIconSide / 2);
    // Adding the side to the truncated corner keeps the rectangle exactly 32 wide: X 100.5 gives
    // 84 to 116.
    out.right = out.left + kIconSide;
    out.bottom = out.top + kIconSide;
}
