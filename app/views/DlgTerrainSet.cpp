/*
 * Edits the globe's terrain settings: the sample count, the a and b of the height formula, and the
 * texture switch. The values start from the settings file or from defaults, go into the fields,
 * and come back through SaveFields, which takes them over only if they are all valid. Store then
 * writes them out before Rebuild has the globe make its terrain again. OK does this and closes the
 * dialog; the reset button does it and leaves the dialog open.
 */
#include "app/views/DlgTerrainSet.h"

#include "app/views/GlobeView.h"

#include "opt/RegFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Does nothing for a null view or one of another class, so callers need not check what they pass.
void Rebuild(CChildView* view)
{
    if (auto* globe = dynamic_cast<C3DGlobeView*>(view)) {
        globe->RebuildTerrain(true);
    }
}

} // namespace

CDlgTerrainSet::CDlgTerrainSet(QWidget* parent) : CDialogEx(IDD, parent)
{
    m_nSample = theRegFile ? theRegFile->GetLong("DEM_SAMPLE", CViewTerrain::DEFAULT_SAMPLES)
                           : CViewTerrain::DEFAULT_SAMPLES;
    // X carries a and Y carries b, the same order as in Store; the default 1 and 0 gives y = x.
    const Gdiplus::PointF factor =
        theRegFile ? theRegFile->GetPointF("DEM_FACTOR", Gdiplus::PointF(1.0f, 0.0f)) : Gdiplus::PointF(1.0f, 0.0f);
    m_fA = factor.X;
    m_fB = factor.Y;
    m_bTexture = theRegFile ? theRegFile->GetBool("TERRAIN_TEXTURE", 0) : 0;

    setWindowTitle("地形设置");
    m_edtSample = new QLineEdit(this);
    m_edtSample->setObjectName(ControlName(IDC_SAMPLE));
    m_edtA = new QLineEdit(this);
    m_edtA->setObjectName(ControlName(IDC_FACTOR_A));
    m_edtB = new QLineEdit(this);
    m_edtB->setObjectName(ControlName(IDC_FACTOR_B));
    m_chkTexture = new QCheckBox("贴图", this);
    m_chkTexture->setObjectName(ControlName(IDC_TEXTURE));
    auto* reset = new QPushButton("地形重置", this);
    reset->setObjectName(ControlName(IDC_RESET));
    connect(reset, &QPushButton::clicked, this, [this] { OnCommand(IDC_RESET); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgTerrainSet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgTerrainSet::reject);

    auto* sample = new QGridLayout;
    sample->addWidget(new QLabel("采样数", this), 0, 0);
    sample->addWidget(m_edtSample, 0, 1);
    auto* group = new QGroupBox("高度计算y=ax+b", this);
    auto* formula = new QGridLayout(group);
    formula->addWidget(new QLabel("a", group), 0, 0);
    formula->addWidget(m_edtA, 0, 1);
    formula->addWidget(new QLabel("b", group), 1, 0);
    formula->addWidget(m_edtB, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sample);
    layout->addWidget(group);
    layout->addWidget(m_chkTexture);
    layout->addWidget(reset);
    layout->addWidget(buttons);
}

BOOL CDlgTerrainSet::OnInitDialog()
{
    m_edtSample->setText(QString::number(m_nSample));
    // Seven digits hide what widening a float adds: 0.1f shows as 0.1, not as 0.1000000015.
    m_edtA->setText(QString::number(double(m_fA), 'g', 7));
    m_edtB->setText(QString::number(double(m_fB), 'g', 7));
    m_chkTexture->setChecked(m_bTexture);
    return TRUE;
}

// Reads into locals first and assigns the members only at the end, so a good sample count beside a
// bad b changes nothing. A refused field gets the focus after its message.
BOOL CDlgTerrainSet::SaveFields()
{
    bool ok = false;
    // Empty text, 12.5 or a number too large for a long leaves ok false.
    const long sample = m_edtSample->text().trimmed().toLong(&ok);
    if (!ok) {
        AfxMessageBox("请输入一个整数。", MB_OK | MB_ICONEXCLAMATION);
        m_edtSample->setFocus();
        return FALSE;
    }
    // More samples than this ask the surface for more than it can hold.
    if (sample < CViewTerrain::MIN_SAMPLES || sample > CViewTerrain::MAX_SAMPLES) {
        // The limits are written out in this text, so a change of MIN_SAMPLES or MAX_SAMPLES must
        // be made here too.
        AfxMessageBox("请输入一个介于 1 和 2000 之间的整数。", MB_OK | MB_ICONEXCLAMATION);
        m_edtSample->setFocus();
        return FALSE;
    }
    float values[2];
    QLineEdit* edits[2] = {m_edtA, m_edtB};
    for (int i = 0; i < 2; ++i) {
        values[i] = edits[i]->text().trimmed().toFloat(&ok);
        // toFloat accepts the words inf and nan with ok set, hence the separate test.
        if (!ok || !std::isfinite(values[i])) {
            AfxMessageBox("请输入一个数字。", MB_OK | MB_ICONEXCLAMATION);
            edits[i]->setFocus();
            return FALSE;
        }
    }
    m_nSample = sample;
    m_fA = values[0];
    m_fB = values[1];
    m_bTexture = m_chkTexture->isChecked();
    return TRUE;
}

void CDlgTerrainSet::Store() const
{
    if (!theRegFile)
        return;
    theRegFile->SetLong("DEM_SAMPLE", m_nSample);
    theRegFile->SetPointF("DEM_FACTOR", Gdiplus::PointF(m_fA, m_fB));
    theRegFile->SetBool("TERRAIN_TEXTURE", m_bTexture);
}

void CDlgTerrainSet::OnOK()
{
    if (!SaveFields())
        return;
    // Stored before the rebuild, because Rebuild hands the globe none of the new values.
    Store();
    // Only an active 3D view is rebuilt here; the reset button asks the view manager for it,
    // active or not.
    if (theActiveView && theActiveView->GetViewType() == VIEW_3D)
        Rebuild(theActiveView);
    CDialogEx::OnOK();
}

BOOL CDlgTerrainSet::OnCommand(UINT id)
{
    if (id == IDC_RESET) {
        if (SaveFields()) {
            Store();
            if (theViewMgr)
                Rebuild(theViewMgr->GetChildView(VIEW_3D));
        }
        // TRUE even after a refused field: the command counts as handled and the input can be
        // corrected.
        return TRUE;
    }
    return CDialogEx::OnCommand(id);
}
