/*
 * Edits a text label in place: its text, font, pin icon, pin size and position. ShowFields loads
 * the controls from the item and TakeFields writes them back, with OnFieldChanged deciding what
 * has to be recomputed for the control that changed. The font takes a separate path: the font
 * control reports through OnPickerChanged, which copies it to the item and lays the map out again.
 */
#include "planview/DlgDIText.h"

#include "geodex/DataExchange.h"
#include "paintkit/StcFont.h"
#include "planview/ChildView.h"
#include "planview/DIText.h"
#include "planview/DialogControls.h"
#include "planview/DlgDefText.h"
#include "webfetch/CmbThumbpinImages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cfloat>

using namespace planview_dlg;

CDlgDIText::CDlgDIText(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "ditext";
    setWindowTitle(Q("文本详细设置"));
    AddEdit(1355, "文字");
    m_stcFont = new CStcFont(this, 1515);
    m_stcFont->setObjectName(ControlName(1515));
    m_stcFont->setMinimumSize(100, 24);
    m_form->addRow(Q("字体"), m_stcFont);
    m_cmbThumb = new CCmbThumbpinImages(this, 1216);
    m_form->addRow(Q("图标"), m_cmbThumb);
    // The activated signal comes only from a user's choice, so setting the index in ShowFields
    // does not write back to the item.
    connect(m_cmbThumb, &QComboBox::activated, this, [this] { OnFieldChanged(1216); });
    QComboBox* size = MakeCombo(this, 1215);
    FillSizeCombo(size);
    m_form->addRow(Q("图标大小"), size);
    connect(size, &QComboBox::activated, this, [this] { OnFieldChanged(1215); });
    AddEdit(1331, "经度");
    AddEdit(1326, "纬度");
    m_form->addRow(MakeButton(this, this, IDC_DEFAULTS, ":::"));
    AddButtons();
}

void CDlgDIText::ShowFields()
{
    auto* text = dynamic_cast<CDIText*>(m_pItem);
    if (!text)
        return;
    // The cast assigns only the CGdiFont part of the control and leaves its widget part alone.
    // CreateFontA then runs on the new values.
    static_cast<CGdiFont&>(*m_stcFont) = text->m_font;
    m_stcFont->CreateFontA();
    Show(Edit(1355), CString(static_cast<const char*>(text->m_bstrText)));
    m_cmbThumb->SetCurSel(text->m_nThumbType);
    Combo(1215)->setCurrentIndex(text->m_nThumbSize);
    ShowDouble(Edit(1331), text->m_vCoord.x);
    ShowDouble(Edit(1326), text->m_vCoord.y);
}

bool CDlgDIText::TakeFields(geodex::CDataExchange& dx)
{
    auto* text = dynamic_cast<CDIText*>(m_pItem);
    if (!text)
        return true;
    // The label draws its own text; a new one is measured for its box and bound.
    const CString typed = Text(Edit(1355));
    // SetText measures the label again, so it is skipped when another field was the one that
    // changed.
    if (typed != CString(static_cast<const char*>(text->m_bstrText)))
        text->SetText(typed);
    text->m_nThumbType = m_cmbThumb->GetCurSel();
    text->m_nThumbSize = Combo(1215)->currentIndex();
    // Parsing goes into locals, so a bad number never reaches the item. If only the latitude
    // fails, the longitude is still stored and the method returns false.
    double lon = 0, lat = 0;
    if (dx.Double(Edit(1331), lon, -DBL_MAX, DBL_MAX))
        text->m_vCoord.x = lon;
    if (dx.Double(Edit(1326), lat, -DBL_MAX, DBL_MAX))
        text->m_vCoord.y = lat;
    return !dx.Failed();
}

void CDlgDIText::OnFieldChanged(UINT id)
{
    auto* text = dynamic_cast<CDIText*>(m_pItem);
    // TakeAll comes first because the steps below work on the item's new values; if it fails,
    // nothing is placed or redrawn.
    if (!TakeAll() || !text)
        return;
    if (id == 1216)
        text->m_pThumbImage = nullptr; // fetched again for the new pin
    // A moved label, or a new text with its new box, is placed again.
    if ((id == 1331 || id == 1326 || id == 1355) && the2dMap)
        the2dMap->RecalcPostion(text);
    Refresh();
}

BOOL CDlgDIText::OnCommand(UINT id)
{
    if (id == IDC_DEFAULTS) {
        // This edits the stored defaults for labels; the item shown here is not passed to it.
        CDlgDefText dlg(this);
        dlg.DoModal();
        return TRUE;
    }
    return CDlgDIBase::OnCommand(id);
}

LRESULT CDlgDIText::OnPickerChanged(WPARAM id, LPARAM)
{
    auto* text = dynamic_cast<CDIText*>(m_pItem);
    if (id == 1515 && text) {
        text->m_font = *m_stcFont;
        text->m_font.CreateFontA();
        // A different font changes the space the text needs, so the whole layout is run again
        // rather than a plain refresh.
        if (the2dMap)
            the2dMap->CalcLayout(1);
    }
    Refresh();
    return 1;
}
