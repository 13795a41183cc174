/*
 * Provides the common part of the item property dialogs, which change the item while they are
 * open. OnInitDialog() records the item's state, each edit runs TakeAll() and Refresh(), and
 * done() puts the recorded state back unless the result is IDOK. Derived dialogs add their rows in
 * the constructor, call AddButtons() last, and supply ShowFields() and TakeFields() for their own
 * values. CDlgDICommon stands apart: it edits its own members and writes them on OK.
 */
#include "planview/DlgDIBase.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppProfile.h"
#include "geodex/DataExchange.h"
#include "paintkit/StcColor.h"
#include "planview/ChildView.h"
#include "planview/DI_Base.h"
#include "planview/DialogControls.h"
#include "win/WindowMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <cfloat>

using namespace planview_dlg;

CDlgDIBase::CDlgDIBase(UINT id, CDI_Base* item, QWidget* parent)
    : CDialogEx(id, parent), m_pParent(parent), m_pItem(item)
{
    m_top = new QHBoxLayout(this);
    m_form = new QFormLayout;
    m_top->addLayout(m_form);
    AddEdit(IDC_NAME, "名称");
    AddEdit(IDC_ZOOM_FROM, "层级从");
    AddEdit(IDC_ZOOM_TO, "到");
}

CDlgDIBase::~CDlgDIBase() = default;

// Adds the OK/Cancel row at the current end of the form, so it has to follow the other rows.
void CDlgDIBase::AddButtons()
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    m_form->addRow(buttons);
}

QLineEdit* CDlgDIBase::AddEdit(UINT id, const char* label)
{
    QLineEdit* edit = MakeEdit(this, id);
    m_form->addRow(Q(label), edit);
    // textEdited comes from the user's typing, not from setText(), so filling the fields does not
    // write back to the item.
    connect(edit, &QLineEdit::textEdited, this, [this, id] { OnFieldChanged(id); });
    return edit;
}

QComboBox* CDlgDIBase::AddWidthCombo(UINT id, const char* label)
{
    QComboBox* combo = MakeCombo(this, id);
    FillWidthCombo(combo);
    m_form->addRow(Q(label), combo);
    connect(combo, &QComboBox::activated, this, [this, id] { OnFieldChanged(id); });
    return combo;
}

QCheckBox* CDlgDIBase::AddCheck(UINT id, const char* text)
{
    QCheckBox* check = MakeCheck(this, id, text);
    m_form->addRow(check);
    connect(check, &QCheckBox::clicked, this, [this, id] { OnFieldChanged(id); });
    return check;
}

// Nothing is connected here: a new colour arrives as a WM_PICKER_CHANGED message in event().
CStcColor* CDlgDIBase::AddColor(UINT id, const char* label, Gdiplus::Color color)
{
    auto* picker = new CStcColor(this, id);
    picker->setObjectName(ControlName(id));
    picker->setMinimumSize(40, 20);
    picker->SetColor(color);
    m_form->addRow(Q(label), picker);
    return picker;
}

QLineEdit* CDlgDIBase::Edit(UINT id) const { return findChild<QLineEdit*>(ControlName(id)); }
QComboBox* CDlgDIBase::Combo(UINT id) const { return findChild<QComboBox*>(ControlName(id)); }
QCheckBox* CDlgDIBase::Check(UINT id) const { return findChild<QCheckBox*>(ControlName(id)); }

// The dialog must lie wholly inside the area. With an area of 1024 x 768 and a dialog of 300 x
// 200, (100, 100) is kept, while (800, 100) would reach 1100 and gives (-1, -1). A coordinate of 0
// or less is refused too.
CPoint CDlgDIBase::FitPosition(CPoint stored, QSize dialog, QSize workArea)
{
    if (stored.x > 0 && stored.y > 0 && stored.x + dialog.width() < workArea.width() &&
        stored.y + dialog.height() < workArea.height())
        return stored;
    return CPoint(-1, -1);
}

BOOL CDlgDIBase::OnInitDialog()
{
    m_bInit = true;
    if (m_pItem) {
        // Taken before any field can change the item; done() compares with this record and
        // restores from it.
        m_pItem->GetDIData(m_record);
        m_bWasModified = m_pItem->m_bModified;
        m_strWasName = m_pItem->m_strName;
        m_fWasZoom[0] = m_pItem->zmin;
        m_fWasZoom[1] = m_pItem->zmax;
        SetIcon(m_pItem->Type());
        Show(Edit(IDC_NAME), m_pItem->m_strName);
        ShowFloat(Edit(IDC_ZOOM_FROM), m_pItem->zmin);
        ShowFloat(Edit(IDC_ZOOM_TO), m_pItem->zmax);
    }
    ShowFields();
    // The final size is needed below, both to test the stored position and to centre the dialog.
    adjustSize();
    const auto profile = OpenAppProfile();
    // The key is m_strKey with x or y added, such as "diarrowx". A missing entry reads as -1,
    // which FitPosition() refuses, so the dialog is centred.
    const CPoint stored(profile->value(QStringLiteral("%1/%2x").arg(PROFILE_SECTION, Q(m_strKey)), -1).toInt(),
                        profile->value(QStringLiteral("%1/%2y").arg(PROFILE_SECTION, Q(m_strKey)), -1).toInt());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const CPoint at = FitPosition(stored, size(), work.size());
    if (at.x >= 0)
        move(at.x, at.y);
    else
        move(work.center() - QPoint(width() / 2, height() / 2));
    return TRUE;
}

void CDlgDIBase::done(int result)
{
    // False before OnInitDialog() and after the first pass, so the position is saved and the item
    // restored once for each opening.
    if (m_bInit) {
        const auto profile = OpenAppProfile();
        profile->setValue(QStringLiteral("%1/%2x").arg(PROFILE_SECTION, Q(m_strKey)), x());
        profile->setValue(QStringLiteral("%1/%2y").arg(PROFILE_SECTION, Q(m_strKey)), y());
        if (result != IDOK && m_pItem && m_record.GetSize() > 0) {
            // Cancel: the item as it was, and its flag.
            CByteArray now;
            m_pItem->GetDIData(now);
            // The sizes are compared first, so memcmp() runs only on records of equal length.
            const bool changed = now.GetSize() != m_record.GetSize() ||
                                 std::memcmp(now.GetData(), m_record.GetData(), size_t(now.GetSize())) != 0;
            // An unchanged record is not loaded again, which also spares the recalculation of the
            // position.
            if (changed) {
                m_pItem->SetDIData(m_record.GetData(), int(m_record.GetSize()));
                if (the2dMap)
                    the2dMap->RecalcPostion(m_pItem);
            }
            // The base fields, also of kinds whose record leaves them out.
            m_pItem->m_strName = m_strWasName;
            m_pItem->zmin = m_fWasZoom[0];
            m_pItem->zmax = m_fWasZoom[1];
            // Set after SetDIData(), so the flag ends as it was before the dialog whatever the
            // reload did to it.
            m_pItem->m_bModified = m_bWasModified;
            if (the2dMap && the2dMap->GetWnd())
                the2dMap->GetWnd()->update();
            if (m_pParent)
                m_pParent->update();
        }
        m_bInit = false;
    }
    CDialogEx::done(result);
}

bool CDlgDIBase::event(QEvent* e)
{
    if (const CWindowMessageEvent* m = AsWindowMessage(e)) {
        if (m->m_message == WM_PICKER_CHANGED) {
            OnPickerChanged(m->m_wParam, m->m_lParam);
            return true;
        }
    }
    return CDialogEx::event(e);
}

// Ignores the message; dialogs with a colour picker override this.
LRESULT CDlgDIBase::OnPickerChanged(WPARAM, LPARAM) { return 1; }

// Sets the modified flag and asks the map window and the parent to repaint. Cancel takes the flag
// back in done().
void CDlgDIBase::Refresh()
{
    if (m_pItem)
        m_pItem->m_bModified = 1;
    if (the2dMap && the2dMap->GetWnd())
        the2dMap->GetWnd()->update();
    if (m_pParent)
        m_pParent->update();
}

void CDlgDIBase::SetIcon(int type)
{
    if (!theRes)
        return;
    // The types count from DI_TYPE_IMAGE_BASE, so that type gets image 0. A type without an image
    // leaves the icon as it is.
    const int index = type - DI_TYPE_IMAGE_BASE;
    if (index >= 0 && index < theRes->m_imgList101.GetImageCount())
        setWindowIcon(QIcon(theRes->m_imgList101.GetPixmap(index)));
}

// Writes straight into the item: the name is stored even if a zoom field then fails. A bad zoom
// field stops the work before TakeFields(), so the derived dialog's values are not taken.
bool CDlgDIBase::TakeAll()
{
    if (!m_pItem)
        return false;
    geodex::CDataExchange dx(true);
    m_pItem->m_strName = Text(Edit(IDC_NAME));
    float from = 0, to = 0;
    if (dx.Float(Edit(IDC_ZOOM_FROM), from, -FLT_MAX, FLT_MAX))
        m_pItem->zmin = from;
    if (dx.Float(Edit(IDC_ZOOM_TO), to, -FLT_MAX, FLT_MAX))
        m_pItem->zmax = to;
    if (dx.Failed())
        return false;
    // The exchange is tested again, so a failure counts even if an override returns true.
    return TakeFields(dx) && !dx.Failed();
}

// While a field is invalid the dialog stays open.
void CDlgDIBase::OnOK()
{
    if (!TakeAll())
        return;
    EndDialog(IDOK);
}

// One edit takes over all the fields, whichever control it came from. If one is invalid there is
// no refresh.
void CDlgDIBase::OnFieldChanged(UINT)
{
    if (TakeAll())
        Refresh();
}

// The names given to the three fields here are what OnInitDialog() and OnOK() look them up by, so
// the numbers must agree.
CDlgDICommon::CDlgDICommon(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(Q("详细设置"));
    auto* form = new QFormLayout(this);
    form->addRow(Q("名称"), MakeEdit(this, 1339));
    form->addRow(Q("层级从"), MakeEdit(this, 1362));
    form->addRow(Q("到"), MakeEdit(this, 1363));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    form->addRow(buttons);
}

BOOL CDlgDICommon::OnInitDialog()
{
    Show(findChild<QLineEdit*>("1339"), m_strName);
    ShowFloat(findChild<QLineEdit*>("1362"), m_fZoomFrom);
    ShowFloat(findChild<QLineEdit*>("1363"), m_fZoomTo);
    return TRUE;
}

// The name and each valid number are stored at once, but a bad number keeps the dialog open. Both
// zoom values therefore hold valid input when it closes with IDOK.
void CDlgDICommon::OnOK()
{
    geodex::CDataExchange dx(true);
    float from = 0, to = 0;
    m_strName = Text(findChild<QLineEdit*>("1339"));
    if (dx.Float(findChild<QLineEdit*>("1362"), from, -FLT_MAX, FLT_MAX))
        m_fZoomFrom = from;
    if (dx.Float(findChild<QLineEdit*>("1363"), to, -FLT_MAX, FLT_MAX))
        m_fZoomTo = to;
    if (dx.Failed())
        return;
    EndDialog(IDOK);
}
