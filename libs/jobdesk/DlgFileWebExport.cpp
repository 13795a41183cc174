/*
 * Collects the settings of a web export and hands them on as an array of pointers. The constructor
 * builds the controls and loads the remembered settings, OnInitDialog adds the levels derived from
 * the map's zoom and shows everything, and OnOK reads the controls back and stores them. The
 * caller sets the zoom and the region flag before the dialog runs, and calls FillRecord for the
 * export afterwards. The members are the only copy of the values, so this object must outlive the
 * use of that record.
 */
#include "jobdesk/DlgFileWebExport.h"

#include "basekit/FileUtil.h"
#include "jobdesk/StcWorkWebExport.h"
#include "layerhub/LayerMgr.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DialogControls.h"
#include "win/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

using namespace planview_dlg;

namespace {

constexpr int MAX_LEVEL = 22;

// Index and level are the same number, because the items start at 0 and have no gaps; the from, to
// and start combos are all read by index.
QComboBox* LevelCombo(QWidget* parent, UINT id)
{
    QComboBox* combo = MakeCombo(parent, id);
    for (int level = 0; level <= MAX_LEVEL; ++level)
        combo->addItem(QString::number(level), level);
    return combo;
}

} // namespace

CDlgFileWebExport::CDlgFileWebExport(CChildView* map, QWidget* parent) : CDlgBound(IDD, map, parent)
{
    setWindowTitle(Q("导出离线网站"));
    auto* form = new QFormLayout;
    auto* outputRow = new QHBoxLayout;
    m_output = MakeEdit(this, IDC_OUTPUT);
    outputRow->addWidget(m_output, 1);
    outputRow->addWidget(MakeButton(this, this, IDC_BROWSE, "..."));
    form->addRow(Q("输出目录"), outputRow);
    auto* levels = new QHBoxLayout;
    m_from = LevelCombo(this, IDC_FROM);
    m_to = LevelCombo(this, IDC_TO);
    levels->addWidget(m_from);
    levels->addWidget(MakeLabel(this, 0, "→"));
    levels->addWidget(m_to);
    form->addRow(Q("缩放级别"), levels);
    m_layer = MakeCombo(this, IDC_LAYER);
    form->addRow(Q("图层"), m_layer);
    m_format = MakeCombo(this, IDC_FORMAT);
    // The item's index is the value that gets stored and exported, 0 for PNG and 1 for JPG, so
    // changing the order would change the meaning of remembered settings.
    m_format->addItem("PNG");
    m_format->addItem("JPG");
    m_quality = new QSpinBox(this);
    m_quality->setObjectName(ControlName(IDC_QUALITY));
    m_quality->setRange(1, 100);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(m_format);
    formatRow->addWidget(MakeLabel(this, 0, "JPG质量"));
    formatRow->addWidget(m_quality);
    form->addRow(Q("瓦片格式"), formatRow);
    m_title = MakeEdit(this, IDC_TITLE);
    form->addRow(Q("网页标题"), m_title);
    m_start = LevelCombo(this, IDC_START);
    form->addRow(Q("网页初始级别"), m_start);
    m_inRegion = MakeCheck(this, IDC_IN_REGION, "仅区域内瓦片");
    m_overwrite = MakeCheck(this, IDC_OVERWRITE, "覆盖已有瓦片");
    m_page = MakeCheck(this, IDC_PAGE, "生成网页");
    auto* checks = new QHBoxLayout;
    checks->addWidget(m_inRegion);
    checks->addWidget(m_overwrite);
    checks->addWidget(m_page);
    form->addRow(checks);
    m_body->addLayout(form);
    // Loads last but touches only members; the controls receive the values in OnInitDialog.
    Load();
}

// Without a settings store only the output folder is set here and the other members keep the
// defaults of the header. The levels are not read, since OnInitDialog derives them from the zoom.
void CDlgFileWebExport::Load()
{
    const CString cache = theOption ? theOption->m_strCachePath : CString();
    if (!theRegFile) {
        m_strOutput = cache + "web/";
        return;
    }
    m_strOutput = theRegFile->GetString("WebExpPth", cache + "web/");
    m_nLayer = int(theRegFile->GetLong("WebExpLayer", 0));
    m_nFormat = int(theRegFile->GetLong("WebExpFmt", 0));
    // The quality falls back in two steps: the remembered value, then the program's JPEG option,
    // then 90.
    m_nQuality = int(theRegFile->GetLong("WebExpQuality", theOption ? theOption->m_nJpegQuality : 90));
    m_strTitle = theRegFile->GetString("WebExpTitle", "离线地图");
    m_bInRegion = int(theRegFile->GetLong("WebExpInRgn", 1));
    m_bOverwrite = int(theRegFile->GetLong("WebExpOverwrite", 0));
    m_bPage = int(theRegFile->GetLong("WebExpPage", 1));
}

// Uses the same keys as Load, so the two have to be changed together. The three levels are left
// out because each opening computes them anew.
void CDlgFileWebExport::Store() const
{
    if (!theRegFile)
        return;
    theRegFile->SetString("WebExpPth", m_strOutput);
    theRegFile->SetLong("WebExpLayer", m_nLayer);
    theRegFile->SetLong("WebExpFmt", m_nFormat);
    theRegFile->SetLong("WebExpQuality", m_nQuality);
    theRegFile->SetString("WebExpTitle", m_strTitle);
    theRegFile->SetLong("WebExpInRgn", m_bInRegion);
    theRegFile->SetLong("WebExpOverwrite", m_bOverwrite);
    theRegFile->SetLong("WebExpPage", m_bPage);
}

BOOL CDlgFileWebExport::OnInitDialog()
{
    // With a free region the rectangle is its box: the map keeps the region.
    if (!m_bNoRegion)
        m_pView = nullptr;
    // The view is settled before this call, which starts the base class's part of the dialog; the
    // pick button is looked up only afterwards.
    CDlgBound::OnInitDialog();
    if (!m_bNoRegion)
        if (QWidget* pick = findChild<QWidget*>(ControlName(IDC_BOUND)))
            pick->setEnabled(false);
    // A zoom of 10 proposes levels 10 to 13 with the page starting at 10; near the limit the range
    // shrinks, so 21 gives 21 to 22.
    const int zoom = std::clamp(m_nZoom, 0, MAX_LEVEL);
    m_nFrom = zoom;
    m_nTo = std::min(zoom + 3, MAX_LEVEL);
    m_nStart = zoom;
    m_from->setCurrentIndex(m_nFrom);
    m_to->setCurrentIndex(m_nTo);
    m_start->setCurrentIndex(m_nStart);
    m_layer->clear();
    // Each item carries a server id as its data, and 0 stands for the current base map. This entry
    // stays first because it is the fallback below, and it is the sole one when there is no layer
    // manager.
    m_layer->addItem(Q("当前底图"), 0);
    if (theLayers)
        for (int id : theLayers->GetEnableLayers())
            if (MAPSERVER_PTR server = theLayers->GetMapServerById(id); server && server->kind == MAPSERVER_KIND_WEB)
                m_layer->addItem(QString::fromUtf8(server->GetFullName().GetString()), server->id);
    // The remembered layer may have been disabled or removed since; findData then returns -1 and
    // the base map is selected.
    const int layerAt = m_layer->findData(m_nLayer);
    m_layer->setCurrentIndex(layerAt < 0 ? 0 : layerAt);
    Show(m_output, m_strOutput);
    // A stored value other than 1 falls back to PNG.
    m_format->setCurrentIndex(m_nFormat == 1 ? 1 : 0);
    m_quality->setValue(std::clamp(m_nQuality, 1, 100));
    Show(m_title, m_strTitle);
    m_inRegion->setChecked(m_bInRegion != 0);
    m_overwrite->setChecked(m_bOverwrite != 0);
    m_page->setChecked(m_bPage != 0);
    return TRUE;
}

BOOL CDlgFileWebExport::OnCommand(UINT id)
{
    if (id == IDC_BROWSE) {
        CString folder = Text(m_output);
        // On false the field keeps what the user typed.
        if (BrowseFolder(folder, "离线网站保存目录", this))
            Show(m_output, folder);
        return TRUE;
    }
    return CDlgBound::OnCommand(id);
}

void CDlgFileWebExport::OnOK()
{
    const CString output = Text(m_output).Trim();
    if (output.IsEmpty()) {
        AfxMessageBox("请指定输出目录");
        return;
    }
    // The base class may refuse the rectangle and keep the dialog open. Members are therefore
    // assigned only once the result is IDOK, and a refused attempt changes and stores nothing.
    CDlgBound::OnOK();
    if (result() != IDOK)
        return;
    m_strOutput = output;
    m_nFrom = m_from->currentIndex();
    m_nTo = m_to->currentIndex();
    // The levels may be picked in either order, and the clamp of the start level below needs the
    // lower bound first.
    if (m_nFrom > m_nTo)
        std::swap(m_nFrom, m_nTo);
    // Takes the id from the item's data, not its index, as the position in the list depends on
    // which layers are enabled.
    m_nLayer = m_layer->currentData().toInt();
    m_nFormat = m_format->currentIndex();
    m_nQuality = m_quality->value();
    m_strTitle = Text(m_title);
    // The page has to open on an exported level: with 12 to 15 exported, a start of 10 becomes 12.
    m_nStart = std::clamp(m_start->currentIndex(), m_nFrom, m_nTo);
    m_bInRegion = m_inRegion->isChecked();
    m_bOverwrite = m_overwrite->isChecked();
    m_bPage = m_page->isChecked();
    Store();
}

// Stores addresses, not values, so later changes to the members show through the record. The void
// pointers carry no type: if a member's type changes in the header, the code that reads that slot
// has to change with it.
void CDlgFileWebExport::FillRecord(void** record, std::vector<CVec2Temp<double>>* points)
{
    record[CStcWorkWebExport::REC_FOLDER] = &m_strOutput;
    record[CStcWorkWebExport::REC_POINTS] = points;
    record[CStcWorkWebExport::REC_FROM] = &m_nFrom;
    record[CStcWorkWebExport::REC_TO] = &m_nTo;
    record[CStcWorkWebExport::REC_LAYER] = &m_nLayer;
    record[CStcWorkWebExport::REC_FORMAT] = &m_nFormat;
    record[CStcWorkWebExport::REC_QUALITY] = &m_nQuality;
    record[CStcWorkWebExport::REC_TITLE] = &m_strTitle;
    record[CStcWorkWebExport::REC_START_LEVEL] = &m_nStart;
    record[CStcWorkWebExport::REC_IN_REGION] = &m_bInRegion;
    record[CStcWorkWebExport::REC_OVERWRITE] = &m_bOverwrite;
    record[CStcWorkWebExport::REC_PAGE] = &m_bPage;
}
