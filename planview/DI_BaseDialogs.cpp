// The dialogs CDI_Base opens: property dialogs by kind, default styles and
// the name and zoom-range dialog.

#include "planview/DI_Base.h"

#include "gdiplus/GdiplusTypes.h"
#include "planview/DIMarker.h"
#include "planview/DlgDI3DSound.h"
#include "planview/DlgDIArrow.h"
#include "planview/DlgDIBase.h"
#include "planview/DlgDIEllipse.h"
#include "planview/DlgDIFlow.h"
#include "planview/DlgDILineNames.h"
#include "planview/DlgDILines.h"
#include "planview/DlgDIMarker.h"
#include "planview/DlgDIModel.h"
#include "planview/DlgDIPicture.h"
#include "planview/DlgDIPolygon.h"
#include "planview/DlgDIText.h"
#include "planview/DlgDefLines.h"
#include "planview/DlgDefMarker.h"
#include "planview/DlgDefPicture.h"
#include "planview/DlgDefPolygon.h"
#include "planview/DlgDefText.h"

#include <memory>

// Picks the dialog by the item's Type, runs it, and then looks at whether a marker has moved.
// Kinds without a dialog return before dlg is used, so it is not null at DoModal.
void CDI_Base::OnSetAttribute(CDI_Base* item, QWidget* parent)
{
    if (!item)
        return;
    std::unique_ptr<CDlgDIBase> dlg;
    switch (item->Type()) {
    case DI_ELLIPSE:
    // A rectangle is derived from the ellipse item, so both share one dialog.
    case DI_RECT: dlg = std::make_unique<CDlgDIEllipse>(item, parent); break;
    case DI_LINES: dlg = std::make_unique<CDlgDILines>(item, parent); break;
    case DI_POLYGON: dlg = std::make_unique<CDlgDIPolygon>(item, parent); break;
    case DI_LINENAMES: dlg = std::make_unique<CDlgDILineNames>(item, parent); break;
    case DI_TEXT: dlg = std::make_unique<CDlgDIText>(item, parent); break;
    case DI_PICTURE: dlg = std::make_unique<CDlgDIPicture>(item, parent); break;
    case DI_3DSOUND: dlg = std::make_unique<CDlgDI3DSound>(item, parent); break;
    case DI_FLOW: dlg = std::make_unique<CDlgDIFlow>(item, parent); break;
    case DI_ARROW: dlg = std::make_unique<CDlgDIArrow>(item, parent); break;
    case DI_MARKER: dlg = std::make_unique<CDlgDIMarker>(item, parent); break;
    case DI_MODEL: dlg = std::make_unique<CDlgDIModel>(item, parent); break;
    default: return;
    }
    auto* marker = dynamic_cast<CDIMarker*>(item);
    // The position is copied by value before the dialog runs, because the dialog works on the item
    // itself. Comparing afterwards catches a move whichever button closed the dialog, and an
    // unmoved marker keeps its bound.
    const CVec2Temp<double> before = marker ? marker->m_vPos : CVec2Temp<double>();
    dlg->DoModal();
    if (marker && (marker->m_vPos.x != before.x || marker->m_vPos.y != before.y))
        marker->CalcBound();
}

// Works on a kind rather than an item, so no existing item is passed to the dialog. A new kind
// with default settings needs a case here, or the call returns without opening anything.
void CDI_Base::OnSetDefault(DI_TYPE type)
{
    std::unique_ptr<CDialogEx> dlg;
    switch (type) {
    case DI_LINES: dlg = std::make_unique<CDlgDefLines>(); break;
    case DI_POLYGON: dlg = std::make_unique<CDlgDefPolygon>(); break;
    case DI_TEXT: dlg = std::make_unique<CDlgDefText>(); break;
    case DI_PICTURE: dlg = std::make_unique<CDlgDefPicture>(); break;
    case DI_MARKER: dlg = std::make_unique<CDlgDefMarker>(); break;
    default: return;
    }
    dlg->DoModal();
}

int CDI_Base::OptionCommon(CString& name, Gdiplus::PointF& zoomRange)
{
    // The dialog edits its own copies, loaded before DoModal so that it opens with the current
    // values. That is why leaving it without OK needs no undo. The two zoom values are copied back
    // as entered, with no check here of their order.
    CDlgDICommon dlg;
    dlg.m_strName = name;
    dlg.m_fZoomFrom = zoomRange.X;
    dlg.m_fZoomTo = zoomRange.Y;
    if (dlg.DoModal() != IDOK)
        return 0;
    name = dlg.m_strName;
    zoomRange.X = dlg.m_fZoomFrom;
    zoomRange.Y = dlg.m_fZoomTo;
    return 1;
}
