/*
 * Edits one polygon in place through a handful of controls. The caller sets m_pPolygon before the
 * dialog opens; OnInitDialog then copies the polygon to m_original and fills the controls. Edits
 * of name, width and fill go back through UpdateData(TRUE), while colours arrive as a message from
 * the pickers. Both ways out pass through Finish, which rebuilds what is derived from the
 * vertices, and Cancel first puts the copy back.
 */
#include "app/panels/DlgBoundDetail.h"

#include "paintkit/StcColor.h"
#include "planview/ChildView.h"
#include "planview/DrawItemsLock.h"
#include "planview/ListLinePoints.h"
#include "win/WindowMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cfloat>

namespace {
QString Q(const char* text) { return QString::fromUtf8(text); }
} // namespace

CDlgBoundDetail::CDlgBoundDetail(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(Q("边界详细设置"));
    m_lstPoints = new CListLinePoints(this);
    m_lstPoints->setObjectName(ControlName(IDC_POINTS));
    m_lstPoints->setSelectionMode(QAbstractItemView::SingleSelection);
    m_stcFill = new CStcColor(this, IDC_FILL_COLOR);
    m_stcFill->setObjectName(ControlName(IDC_FILL_COLOR));
    m_stcLine = new CStcColor(this, IDC_LINE_COLOR);
    m_stcLine->setObjectName(ControlName(IDC_LINE_COLOR));
    for (CStcColor* picker : {m_stcFill, m_stcLine})
        picker->setFixedSize(40, 20);

    m_edtName = new QLineEdit(this);
    m_edtName->setObjectName(ControlName(IDC_NAME));
    connect(m_edtName, &QLineEdit::textChanged, this, [this] { OnNameChanged(); });
    m_cmbWidth = new QComboBox(this);
    m_cmbWidth->setObjectName(ControlName(IDC_LINE_WIDTH));
    // The item index is the width itself: "无" is index 0, and "3" is index 3. UpdateData relies on
    // this, so an item added in between would shift the stored widths.
    m_cmbWidth->addItem(Q("无"));
    for (int w = 1; w <= MAX_LINE_WIDTH; ++w)
        m_cmbWidth->addItem(QString::number(w));
    connect(m_cmbWidth, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OnStyleChanged(); });
    m_chkFill = new QCheckBox(this);
    m_chkFill->setObjectName(ControlName(IDC_FILL));
    // clicked fires only for the user, not for setChecked, so the check boxes raise nothing while
    // UpdateData fills them. The name's textChanged and the width's currentIndexChanged do fire
    // then.
    connect(m_chkFill, &QCheckBox::clicked, this, [this] { OnStyleChanged(); });
    m_chkShowPoint = new QCheckBox(Q("显示选中点"), this);
    m_chkShowPoint->setObjectName(ControlName(IDC_SHOW_POINT));
    connect(m_chkShowPoint, &QCheckBox::clicked, this, [this] { OnShowPoint(); });

    auto* ok = new QPushButton(Q("确定"), this);
    ok->setObjectName(ControlName(IDOK));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    auto* cancel = new QPushButton(Q("取消"), this);
    cancel->setObjectName(ControlName(IDCANCEL));
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });

    auto* fill = new QGroupBox(Q("填充设置"), this);
    auto* fillGrid = new QGridLayout(fill);
    fillGrid->addWidget(m_chkFill, 0, 0);
    fillGrid->addWidget(new QLabel(Q("填充色"), fill), 0, 1);
    fillGrid->addWidget(m_stcFill, 0, 2);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(Q("名称"), this), 0, 0);
    grid->addWidget(m_edtName, 0, 1, 1, 3);
    grid->addWidget(new QLabel(Q("边线色"), this), 1, 0);
    grid->addWidget(m_stcLine, 1, 1);
    grid->addWidget(new QLabel(Q("边线粗细"), this), 1, 2);
    grid->addWidget(m_cmbWidth, 1, 3);
    grid->addWidget(fill, 2, 0, 1, 4);
    grid->addWidget(m_chkShowPoint, 3, 0, 1, 4);
    grid->addWidget(m_lstPoints, 4, 0, 1, 4);
    grid->addWidget(ok, 5, 2);
    grid->addWidget(cancel, 5, 3);
    grid->setRowStretch(4, 1);
}

CDlgBoundDetail::~CDlgBoundDetail() = default;

BOOL CDlgBoundDetail::OnInitDialog()
{
    if (!m_pPolygon)
        return TRUE;
    m_original = *m_pPolygon;
    // Tells OnCancel that a copy exists; without it a Cancel could overwrite the polygon with an
    // empty m_original.
    m_bOriginal = true;
    // The switch belongs to the point list, not to the polygon, so it is read from there.
    m_bShowPoint = m_lstPoints->m_bViewSelected;
    m_stcFill->SetColor(m_pPolygon->m_clrFill);
    m_stcLine->SetColor(m_pPolygon->m_clrLine);
    m_lstPoints->SetPoints(m_pPolygon);
    UpdateData(FALSE);
    return TRUE;
}

// With save true the controls are written to the polygon, otherwise the polygon fills the
// controls. Colours and vertices do not pass through here.
void CDlgBoundDetail::UpdateData(BOOL save)
{
    if (!m_pPolygon)
        return;
    if (save) {
        m_pPolygon->m_strName = CString(m_edtName->text().toUtf8().toStdString());
        // currentIndex is -1 when nothing is selected, which is stored as width 0.
        m_pPolygon->m_nLineWidth = std::max(0, m_cmbWidth->currentIndex());
        m_pPolygon->m_bFill = m_chkFill->isChecked() ? 1 : 0;
        m_bShowPoint = m_chkShowPoint->isChecked() ? 1 : 0;
        return;
    }
    // setText signals at once. Without this flag OnNameChanged would save the other controls
    // before they are filled: a polygon of width 4 would take the box's initial index 0.
    m_bLoading = true;
    m_edtName->setText(QString::fromUtf8(m_pPolygon->m_strName.GetString()));
    // A width of 15 shows as 10, and the next save stores the 10.
    m_cmbWidth->setCurrentIndex(std::clamp(m_pPolygon->m_nLineWidth, 0, MAX_LINE_WIDTH));
    m_chkFill->setChecked(m_pPolygon->m_bFill != 0);
    m_chkShowPoint->setChecked(m_bShowPoint != 0);
    m_bLoading = false;
}

void CDlgBoundDetail::RedrawMap()
{
    if (m_pPolygon)
        m_pPolygon->m_bModified = 1;
    // update() only queues a paint, so several edits in a row can share one redraw.
    if (the2dMap && the2dMap->GetWnd())
        the2dMap->GetWnd()->update();
}

void CDlgBoundDetail::OnNameChanged()
{
    if (m_bLoading)
        return;
    UpdateData(TRUE);
}

void CDlgBoundDetail::OnShowPoint()
{
    // This moves the box's state into m_bShowPoint, so it has to come before the value is handed
    // to the list.
    UpdateData(TRUE);
    m_lstPoints->m_bViewSelected = m_bShowPoint;
    m_lstPoints->OnViewSelectPoint();
}

void CDlgBoundDetail::OnStyleChanged()
{
    if (m_bLoading)
        return;
    UpdateData(TRUE);
    RedrawMap();
}

LRESULT CDlgBoundDetail::OnPickerChanged(WPARAM id, LPARAM)
{
    if (!m_pPolygon)
        return 1;
    // The message brings only the picker's id; the new colour is read from the picker itself.
    if (id == IDC_FILL_COLOR)
        m_pPolygon->m_clrFill = m_stcFill->m_color;
    else if (id == IDC_LINE_COLOR)
        m_pPolygon->m_clrLine = m_stcLine->m_color;
    RedrawMap();
    return 1;
}

bool CDlgBoundDetail::event(QEvent* e)
{
    if (const CWindowMessageEvent* m = AsWindowMessage(e)) {
        if (m->m_message == WM_PICKER_CHANGED) {
            OnPickerChanged(m->m_wParam, m->m_lParam);
            return true;
        }
    }
    return CDialogEx::event(e);
}

void CDlgBoundDetail::Finish()
{
    if (!m_pPolygon)
        return;
    // Held to the end of the function, over all three changes to the polygon.
    CDrawItemsGuard guard;
    m_pPolygon->CalcBound();
    m_pPolygon->CalcBreaks();
    // Keeps m_vPoints at one entry per vertex after vertices were added or removed.
    m_pPolygon->m_vPoints.resize(m_pPolygon->m_vCoords.size());
}

void CDlgBoundDetail::OnOK()
{
    Finish();
    CDialogEx::OnOK();
}

void CDlgBoundDetail::OnCancel()
{
    if (m_pPolygon && m_bOriginal) {
        // The inner block releases this guard before Finish takes its own.
        CDrawItemsGuard guard;
        *m_pPolygon = m_original;
    }
    Finish();
    // Comes after the restore and Finish, so the repaint is asked for with the old shape, colours
    // and bound in place.
    RedrawMap();
    CDialogEx::OnCancel();
}
