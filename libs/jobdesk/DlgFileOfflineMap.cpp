/*
 * Lets the user choose where and how an offline map package is written. The constructor builds the
 * controls and fills the members from the remembered settings, OnInitDialog shows the members in
 * the controls, and OnOK takes them back once the input is accepted. The area kind has to be set
 * between construction and the start of the dialog, because OnInitDialog decides by it whether the
 * rectangle can be edited. After IDOK the caller reads the result from the public members.
 */
#include "jobdesk/DlgFileOfflineMap.h"

#include "basekit/FileUtil.h"
#include "jobdesk/StcWorkOfflineMap.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "planview/DialogControls.h"
#include "win/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

using namespace planview_dlg;

namespace {

constexpr int MAX_LEVEL = 22;

// Items run from 0 to MAX_LEVEL without gaps, so an item's index is its level. The rest of the
// dialog relies on this and uses currentIndex as the level.
QComboBox* LevelCombo(QWidget* parent, UINT id)
{
    QComboBox* combo = MakeCombo(parent, id);
    for (int level = 0; level <= MAX_LEVEL; ++level)
        combo->addItem(QString::number(level), level);
    return combo;
}

} // namespace

CDlgFileOfflineMap::CDlgFileOfflineMap(CChildView* map, QWidget* parent) : CDlgBound(IDD, map, parent)
{
    setWindowTitle(Q("导出离线地图"));
    auto* form = new QFormLayout;
    m_area = MakeLabel(this, IDC_AREA, "");
    form->addRow(m_area);
    auto* folderRow = new QHBoxLayout;
    m_folder = MakeEdit(this, IDC_FOLDER);
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(MakeButton(this, this, IDC_BROWSE, "..."));
    form->addRow(Q("保存目录"), folderRow);
    m_name = MakeEdit(this, IDC_NAME);
    form->addRow(Q("地图名称"), m_name);
    auto* levels = new QHBoxLayout;
    m_from = LevelCombo(this, IDC_FROM);
    m_to = LevelCombo(this, IDC_TO);
    levels->addWidget(m_from);
    levels->addWidget(MakeLabel(this, 0, "→"));
    levels->addWidget(m_to);
    form->addRow(Q("缩放级别"), levels);
    m_quality = new QSpinBox(this);
    m_quality->setObjectName(ControlName(IDC_QUALITY));
    m_quality->setRange(1, 100);
    form->addRow(Q("JPG质量"), m_quality);
    m_database = MakeCheck(this, IDC_DATABASE, "OruxMaps 数据库");
    form->addRow(m_database);
    m_body->addLayout(form);

    // Options and settings store may both be null; the folder is then the relative "orux/" and the
    // quality 90.
    const CString cache = theOption ? theOption->m_strCachePath : CString();
    m_strFolder = theRegFile ? theRegFile->GetString("OruxPth", cache + "orux/") : cache + "orux/";
    m_strMapName = theRegFile ? theRegFile->GetString("OruxName", "离线地图") : CString("离线地图");
    m_nQuality = theOption ? theOption->m_nJpegQuality : 90;
    if (theOption && theOption->m_bOruxMapsDB)
        m_nValues |= CStcWorkOfflineMap::OM_DATABASE;
    // With a map its zoom takes precedence over the remembered levels. The fraction is cut off and
    // three levels are added up to the limit: 12.7 gives 12 to 15, 21 gives 21 to 22.
    if (map) {
        const int zoom = std::clamp(int(map->m_vCenter.z), 0, MAX_LEVEL);
        m_ptLevels = CPoint(zoom, std::min(zoom + 3, MAX_LEVEL));
    } else if (theRegFile) {
        m_ptLevels = CPoint(int(theRegFile->GetLong("OruxFrom", 10)), int(theRegFile->GetLong("OruxTo", 13)));
    }
}

BOOL CDlgFileOfflineMap::OnInitDialog()
{
    // The free region stays on the map; the rectangle is not used then.
    if (m_nArea == 2) {
        // Has to come before the base class's OnInitDialog, which is to start without a view in
        // this case.
        m_pView = nullptr;
        m_area->setText(Q("区域: 任选区域"));
    } else {
        m_area->setText(Q("区域: 矩形范围"));
    }
    CDlgBound::OnInitDialog();
    if (m_nArea == 2) {
        m_corners->setEnabled(false);
        if (QWidget* pick = findChild<QWidget*>(ControlName(IDC_BOUND)))
            pick->setEnabled(false);
    }
    Show(m_folder, m_strFolder);
    Show(m_name, m_strMapName);
    // Remembered levels arrive unchecked. An index outside the list would leave the combo with no
    // selection, and OnOK would then read -1 as a level.
    m_from->setCurrentIndex(std::clamp(int(m_ptLevels.x), 0, MAX_LEVEL));
    m_to->setCurrentIndex(std::clamp(int(m_ptLevels.y), 0, MAX_LEVEL));
    m_quality->setValue(std::clamp(m_nQuality, 1, 100));
    m_database->setChecked((m_nValues & CStcWorkOfflineMap::OM_DATABASE) != 0);
    return TRUE;
}

BOOL CDlgFileOfflineMap::OnCommand(UINT id)
{
    if (id == IDC_BROWSE) {
        // The typed folder goes in and the chosen one comes back through the same variable; the
        // field changes only when BrowseFolder reports success.
        CString folder = Text(m_folder);
        if (BrowseFolder(folder, "离线地图保存目录", this))
            Show(m_folder, folder);
        return TRUE;
    }
    return CDlgBound::OnCommand(id);
}

// All checks come before any member is written, so a refused input leaves the dialog open and the
// earlier choices intact.
void CDlgFileOfflineMap::OnOK()
{
    CString folder = Text(m_folder).Trim();
    const CString name = Text(m_name).Trim();
    if (folder.IsEmpty()) {
        AfxMessageBox("请指定保存目录");
        return;
    }
    // The slash lets folder and name be joined directly: "/maps" and "trip" become "/maps/trip".
    if (!folder.IsEmpty() && folder.Right(1) != "/")
        folder += "/";
    // A slash in the name would shift the package into another folder; beyond that, PackageName
    // decides on the joined path and returns an empty string for one it cannot use.
    if (name.Find('/') >= 0 || CStcWorkOfflineMap::PackageName(folder + name).IsEmpty()) {
        AfxMessageBox("离线地图名称无效");
        return;
    }
    // The free region needs no rectangle, so the base class's OnOK is bypassed. Otherwise that
    // call may decline to close, which result() reveals.
    if (m_nArea == 2) {
        EndDialog(IDOK);
    } else {
        CDlgBound::OnOK();
        if (result() != IDOK)
            return;
    }
    m_strFolder = folder;
    m_strMapName = name;
    m_strName = folder + name;
    // The two levels may be picked in either order: 15 and 12 are kept as 12 to 15.
    m_ptLevels = CPoint(std::min(m_from->currentIndex(), m_to->currentIndex()),
                        std::max(m_from->currentIndex(), m_to->currentIndex()));
    m_nQuality = m_quality->value();
    // Changes just the database bit; other flags the caller has put into m_nValues survive.
    m_nValues = m_database->isChecked() ? (m_nValues | CStcWorkOfflineMap::OM_DATABASE)
                                        : (m_nValues & ~CStcWorkOfflineMap::OM_DATABASE);
    if (theRegFile) {
        theRegFile->SetString("OruxPth", m_strFolder);
        theRegFile->SetString("OruxName", m_strMapName);
        theRegFile->SetLong("OruxFrom", m_ptLevels.x);
        theRegFile->SetLong("OruxTo", m_ptLevels.y);
    }
}
