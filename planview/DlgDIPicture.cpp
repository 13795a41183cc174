/*
 * Edits a picture's position, size, alignment point and effects next to a preview. Geometry
 * changes end in AfterGeometry, which recalculates the position on the map and repaints. Handlers
 * that compute geometry, such as OnSize, write the item and then call ShowGeometry, because
 * TakeFields later reads those edits back and stale text would overwrite the result. The size has
 * two units: image pixels when it is fixed, map coordinates when it follows the map.
 */
#include "planview/DlgDIPicture.h"

#include "basekit/StcHyperlink.h"
#include "geodex/DataExchange.h"
#include "planview/ChildView.h"
#include "planview/DIPicture.h"
#include "planview/DialogControls.h"
#include "planview/DlgDefPicture.h"
#include "planview/DlgRegion.h"
#include "planview/StcDIPictue.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cfloat>

using namespace planview_dlg;

namespace {
CDIPicture* Picture(CDI_Base* item) { return dynamic_cast<CDIPicture*>(item); }
} // namespace

CDlgDIPicture::CDlgDIPicture(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "dipicture";
    setWindowTitle(Q("图片详细设置"));
    m_stcPicture = new CStcDIPictue(this, 1524);
    m_stcPicture->setObjectName(ControlName(1524));
    m_stcPicture->setMinimumSize(160, 100);
    m_form->addRow(m_stcPicture);
    AddEdit(1331, "中心经度");
    AddEdit(1326, "中心纬度");
    AddEdit(1332, "宽");
    AddEdit(1327, "高");
    AddEdit(1257, "对齐点x");
    AddEdit(1258, "对齐点y");
    AddCheck(IDC_FIXED, "固定尺寸");
    m_opacity = new QSpinBox(this);
    m_opacity->setObjectName(ControlName(1269));
    m_opacity->setRange(0, 255);
    m_form->addRow(Q("透明度"), m_opacity);
    connect(m_opacity, &QSpinBox::valueChanged, this, [this] { OnFieldChanged(1269); });
    AddCheck(1271, "整体透明");
    AddCheck(1128, "灰度化");
    AddCheck(1127, "浮雕");
    AddCheck(1123, "反色");
    auto* links = new QHBoxLayout;
    auto* size = new CStcHyperlink("尺寸", this);
    size->setObjectName(ControlName(IDC_SIZE));
    // Gives the link the id that OnCommand switches on.
    size->SetDlgCtrlID(IDC_SIZE);
    auto* centre = new CStcHyperlink("中心", this);
    centre->setObjectName(ControlName(IDC_CENTER));
    centre->SetDlgCtrlID(IDC_CENTER);
    links->addWidget(size);
    links->addWidget(centre);
    links->addWidget(MakeButton(this, this, IDC_REGION, "╬"));
    links->addWidget(MakeButton(this, this, IDC_DEFAULTS, ":::"));
    m_form->addRow(links);
    AddButtons();
}

BOOL CDlgDIPicture::OnInitDialog()
{
    CDlgDIBase::OnInitDialog();
    if (CDIPicture* picture = Picture(m_pItem)) {
        m_stcPicture->Load(picture->m_strPath);
        // A still picture has one frame and needs no timer.
        if (m_stcPicture->GetFrameCount() > 1)
            m_stcPicture->m_timer.start(1);
    }
    return TRUE;
}

// Does not check the item's type, so callers must have made sure that it is a picture.
void CDlgDIPicture::ShowGeometry()
{
    CDIPicture* p = Picture(m_pItem);
    ShowDouble(Edit(1331), p->m_vPos.x);
    ShowDouble(Edit(1326), p->m_vPos.y);
    ShowDouble(Edit(1332), p->m_vSize.x);
    ShowDouble(Edit(1327), p->m_vSize.y);
    ShowDouble(Edit(1257), p->m_vHot.x);
    ShowDouble(Edit(1258), p->m_vHot.y);
}

void CDlgDIPicture::ShowFields()
{
    CDIPicture* p = Picture(m_pItem);
    if (!p)
        return;
    ShowGeometry();
    Check(IDC_FIXED)->setChecked(p->m_bFixedSize);
    {
        // Without the blocker, setValue could run OnFieldChanged and TakeAll while the check boxes
        // below still hold their old state, and write that state over the item.
        const QSignalBlocker quiet(m_opacity);
        m_opacity->setValue(p->m_nAlpha);
    }
    Check(1271)->setChecked(p->m_bTransparent);
    Check(1128)->setChecked(p->m_bGrey);
    Check(1127)->setChecked(p->m_bRelief);
    Check(1123)->setChecked(p->m_bInverse);
    // A region is given in map coordinates, which do not fit a size kept in pixels.
    findChild<QWidget*>(ControlName(IDC_REGION))->setEnabled(!p->m_bFixedSize);
}

bool CDlgDIPicture::TakeFields(geodex::CDataExchange& dx)
{
    CDIPicture* p = Picture(m_pItem);
    if (!p)
        return true;
    double v = 0;
    const struct {
        UINT id;
        double* field;
    } fields[] = {{1331, &p->m_vPos.x}, {1326, &p->m_vPos.y}, {1332, &p->m_vSize.x},
                  {1327, &p->m_vSize.y}, {1257, &p->m_vHot.x}, {1258, &p->m_vHot.y}};
    for (const auto& f : fields)
        if (dx.Double(Edit(f.id), v, -DBL_MAX, DBL_MAX))
            *f.field = v;
    // Numbers that parsed are already in the item; opacity and check boxes wait until all six are
    // good.
    if (dx.Failed())
        return false;
    p->m_bFixedSize = Check(IDC_FIXED)->isChecked();
    // The spin box range of 0 to 255 fits a BYTE, so the cast loses nothing.
    p->m_nAlpha = BYTE(m_opacity->value());
    p->m_bTransparent = Check(1271)->isChecked();
    p->m_bGrey = Check(1128)->isChecked();
    p->m_bRelief = Check(1127)->isChecked();
    p->m_bInverse = Check(1123)->isChecked();
    return true;
}

void CDlgDIPicture::AfterGeometry()
{
    if (the2dMap)
        the2dMap->RecalcPostion(m_pItem);
    Refresh();
}

void CDlgDIPicture::OnFieldChanged(UINT id)
{
    if (!TakeAll())
        return;
    switch (id) {
    case 1331: case 1326: case 1332: case 1327: case 1257: case 1258: AfterGeometry(); return;
    case 1123: case 1127:
        // Relief and inverse need the picture reloaded; the other effects get by with a repaint.
        Picture(m_pItem)->Reload();
        Refresh();
        return;
    case IDC_FIXED:
        // Switching the mode changes the unit of the size, so it is computed anew. OnCenter must
        // follow, as it halves the size OnSize has just stored.
        OnSize();
        OnCenter();
        findChild<QWidget*>(ControlName(IDC_REGION))->setEnabled(!Picture(m_pItem)->m_bFixedSize);
        return;
    default: Refresh();
    }
}

void CDlgDIPicture::OnSize()
{
    CDIPicture* p = Picture(m_pItem);
    if (!p || m_stcPicture->GetFrameCount() == 0)
        return;
    double w, h;
    {
        // The lock covers just the reading of the frame and is released before the map is called.
        CSingleLock hold(&m_stcPicture->m_lock, TRUE);
        Gdiplus::Image* frame = m_stcPicture->GetImage();
        if (!frame)
            return;
        w = frame->GetWidth();
        h = frame->GetHeight();
    }
    if (!p->m_bFixedSize && the2dMap) {
        CVec2Temp<double> p0, p1;
        CPoint origin(0, 0);
        // The image is laid on the map at its current scale. A 200 by 100 image has its corner at
        // pixel (200, 100); if the two points map to (100, 40) and (103, 38), the size is 3 by 2.
        // Pixel y grows downwards and map y upwards, hence p0.y - p1.y.
        CPoint corner{int(w), int(h)};
        the2dMap->GetCroodByPos(p0, origin);
        the2dMap->GetCroodByPos(p1, corner);
        w = p1.x - p0.x;
        h = p0.y - p1.y;
    }
    p->m_vSize = CVec2Temp<double>(w, h);
    ShowGeometry();
    AfterGeometry();
}

void CDlgDIPicture::OnCenter()
{
    CDIPicture* p = Picture(m_pItem);
    if (!p)
        return;
    // The alignment point is measured within the picture, in the unit of its size: 3 by 2 gives
    // (1.5, 1).
    p->m_vHot = CVec2Temp<double>(p->m_vSize.x * 0.5, p->m_vSize.y * 0.5);
    ShowGeometry();
    AfterGeometry();
}

void CDlgDIPicture::OnRegion()
{
    CDIPicture* p = Picture(m_pItem);
    if (!p)
        return;
    CDlgRegion dlg(0, the2dMap, nullptr);
    // The position is the centre, so half the size goes to each side: centre (10, 20) and size 4
    // by 2 give corners (8, 21) and (12, 19). After OK the same sums run backwards.
    dlg.m_lt = CVec2Temp<double>(p->m_vPos.x - p->m_vSize.x / 2, p->m_vPos.y + p->m_vSize.y / 2);
    dlg.m_br = CVec2Temp<double>(p->m_vPos.x + p->m_vSize.x / 2, p->m_vPos.y - p->m_vSize.y / 2);
    if (dlg.DoModal() != IDOK)
        return;
    p->m_vPos = CVec2Temp<double>((dlg.m_br.x + dlg.m_lt.x) / 2, (dlg.m_lt.y + dlg.m_br.y) / 2);
    p->m_vSize = CVec2Temp<double>(dlg.m_br.x - dlg.m_lt.x, dlg.m_lt.y - dlg.m_br.y);
    ShowGeometry();
    AfterGeometry();
}

BOOL CDlgDIPicture::OnCommand(UINT id)
{
    switch (id) {
    case IDC_SIZE: OnSize(); return TRUE;
    case IDC_CENTER: OnCenter(); return TRUE;
    case IDC_REGION: OnRegion(); return TRUE;
    case IDC_DEFAULTS: {
        CDlgDefPicture dlg(this);
        dlg.DoModal();
        return TRUE;
    }
    default: return CDlgDIBase::OnCommand(id);
    }
}

LRESULT CDlgDIPicture::OnPickerChanged(WPARAM, LPARAM)
{
    // The id is ignored, since the preview is the one picker here; its path is loaded into the
    // item.
    if (CDIPicture* p = Picture(m_pItem))
        p->Load(m_stcPicture->m_strPath);
    Refresh();
    return 1;
}
