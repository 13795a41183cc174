/*
 * Edits the stored defaults of new text labels. The constructor reads name, sample text, pin and
 * font from theRegFilePlanview or falls back to built-in values, and OnInitDialog moves them into
 * the controls. On OK they travel back through TakeFields into the members and from there into the
 * store.
 */
#include "planview/DlgDefText.h"

#include "opt/RegFile.h"
#include "paintkit/StcFont.h"
#include "planview/DialogControls.h"
#include "webfetch/CmbThumbpinImages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

using namespace planview_dlg;

CDlgDefText::CDlgDefText(QWidget* parent) : CDlgDefBase(IDD, "文本缺省设置", parent)
{
    CRegFile* reg = theRegFilePlanview;
    const CGdiFont def("黑体", 12, Gdiplus::Color(0xffc80000));
    m_strName = reg ? reg->GetString("TextName", "文本") : CString("文本");
    m_strText = reg ? reg->GetString("TextText", "计算机abc123ABC") : CString("计算机abc123ABC");
    m_nThumbSize = reg ? int(reg->GetLong("TextThumbSize", 0)) : 0;
    m_nThumbType = reg ? int(reg->GetLong("TextThumbType", 0)) : 0;
    // The same default serves both a store without this font and a missing store.
    m_font = reg ? reg->GetFont("TextFont", def) : def;
    m_name = MakeEdit(this, 1339);
    m_form->addRow(Q("名字"), m_name);
    m_text = MakeEdit(this, 1355);
    m_form->addRow(Q("文字"), m_text);
    m_size = MakeCombo(this, 1215);
    FillSizeCombo(m_size);
    m_form->addRow(Q("图标大小"), m_size);
    m_thumb = new CCmbThumbpinImages(this, 1216);
    m_form->addRow(Q("图标"), m_thumb);
    m_stcFont = new CStcFont(this, 1515);
    m_stcFont->setObjectName(ControlName(1515));
    m_stcFont->setMinimumSize(120, 30);
    m_form->addRow(Q("字体"), m_stcFont);
    AddButtons();
}

BOOL CDlgDefText::OnInitDialog()
{
    m_font.CreateFontA();
    // Only the CGdiFont part of the control is replaced, and CreateFontA is then called on the
    // control's own copy as well.
    static_cast<CGdiFont&>(*m_stcFont) = m_font;
    m_stcFont->CreateFontA();
    Show(m_name, m_strName);
    Show(m_text, m_strText);
    m_size->setCurrentIndex(m_nThumbSize);
    m_thumb->SetCurSel(m_nThumbType);
    return TRUE;
}

bool CDlgDefText::TakeFields()
{
    m_strName = Text(m_name);
    m_strText = Text(m_text);
    m_nThumbSize = m_size->currentIndex();
    m_nThumbType = m_thumb->GetCurSel();
    // Copies back just the font part of the control; without this WriteKeys would store the font
    // that was loaded.
    m_font = *m_stcFont;
    return true;
}

void CDlgDefText::WriteKeys()
{
    CRegFile* reg = theRegFilePlanview;
    reg->SetString("TextName", m_strName);
    reg->SetString("TextText", m_strText);
    reg->SetLong("TextThumbSize", m_nThumbSize);
    reg->SetLong("TextThumbType", m_nThumbType);
    reg->SetFont("TextFont", m_font);
}
