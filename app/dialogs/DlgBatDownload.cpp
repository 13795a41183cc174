/*
 * Reads polygon regions from files and downloads their tiles one region at a time. AddRegionFile
 * fills m_regions and the list through ReadBatRegions, and Start hands the first region to
 * StartRegion, which sets up the job in the work window. A timer then polls that job in OnTick,
 * which records the outcome and moves on to the next region or ends the queue in Finish.
 * m_nCurrent is the shared state: it is -1 while idle and otherwise the index of the running
 * region, valid for both m_regions and the list rows.
 */
#include "app/dialogs/DlgBatDownload.h"

#include "app/shell/FileAsk.h"

#include "basekit/FileUtil.h"
#include "jobdesk/DlgWorkTileDown.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgBound.h"
#include "transfile/DlgKmz.h"
#include "win/MessageBox.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <strings.h>

namespace {

constexpr int MAX_LEVEL = 22;
constexpr int TICK_MS = 100;

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// A ring of fewer than three distinct vertices covers no area.
bool IsPolygon(const std::vector<CVec2Temp<double>>& points)
{
    // Vertices are compared exactly, so a closing point that repeats the first does not count: A,
    // B, C, A has three distinct vertices and passes, while A, B, A has two and fails.
    std::vector<CVec2Temp<double>> distinct;
    for (const auto& p : points)
        if (std::find_if(distinct.begin(), distinct.end(), [&](const auto& q) { return q.x == p.x && q.y == p.y; }) ==
            distinct.end())
            distinct.push_back(p);
    return distinct.size() >= 3;
}

} // namespace

std::vector<BAT_REGION> ReadBatRegions(const char* path, CString& why)
{
    std::vector<BAT_REGION> regions;
    const QFileInfo info(QString::fromUtf8(path));
    const CString name = info.fileName().toUtf8().constData();
    if (!info.isFile() || !info.isReadable()) {
        why.Format("无法读取文件：%s", path);
        return regions;
    }
    const CString ext = GetFileExt(path);
    // The extension is compared without regard to case and decides the reader; the content is not
    // probed.
    if (strcasecmp(ext, "kbd") == 0) {
        CVec2Temp<double> lt, br;
        if (!ReadBoundFile(path, lt, br)) {
            why.Format("无法读取文件：%s", path);
            return regions;
        }
        ClampBound(lt, br);
        OrderBound(lt, br);
        // Two opposite corners become an open ring of four points. With lt (10, 50) and br (20,
        // 40) the ring is (10, 50), (20, 50), (20, 40), (10, 40).
        regions.push_back({name, {lt, {br.x, lt.y}, br, {lt.x, br.y}}});
    } else if (strcasecmp(ext, "kpy") == 0 || strcasecmp(ext, "csv") == 0) {
        CDIPolySelect region;
        // The points are cleared first so that the region holds only what Load puts there. If that
        // is nothing, the filter at the end drops the empty ring and the file is reported as
        // having no region.
        region.m_vCoords.clear();
        region.Load(path);
        regions.push_back({name, region.m_vCoords});
    } else if (strcasecmp(ext, "kml") == 0 || strcasecmp(ext, "kmz") == 0) {
        std::vector<CDI_Base*> items;
        CDlgKmz::ParseKmz(path, items, KMZ_IMPORT_POLYGON);
        // The raw pointers from ParseKmz are owned from here on and freed on leaving this branch,
        // so the coordinates are copied out of them. Items that are not CDILines are passed over.
        std::vector<std::unique_ptr<CDI_Base>> owned(items.begin(), items.end());
        for (const auto& item : owned)
            if (const CDILines* lines = dynamic_cast<const CDILines*>(item.get()))
                regions.push_back({name, lines->m_vCoords});
        // Several polygons of one file are told apart by number: "a.kml #1", "a.kml #2". The
        // numbers are given before the filter below, so they can have gaps when a polygon is
        // dropped.
        if (regions.size() > 1)
            for (size_t i = 0; i < regions.size(); ++i)
                regions[i].name.Format("%s #%d", name.GetString(), int(i + 1));
    } else {
        why.Format("不支持的文件类型：%s", path);
        return regions;
    }
    regions.erase(std::remove_if(regions.begin(), regions.end(), [](const BAT_REGION& r) { return !IsPolygon(r.points); }),
                  regions.end());
    if (regions.empty())
        why.Format("文件中没有区域：%s", path);
    return regions;
}

CDlgBatDownload::CDlgBatDownload(QWidget* parent)
    : CDialogEx(0, parent), m_work(std::make_unique<CDlgWorkTileDown>(this))
{
    setWindowTitle(U("批量下载"));
    Build();
    m_timer.setInterval(TICK_MS);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTick(); });
}

// The job ends (in the work window's destructor) before the list goes.
CDlgBatDownload::~CDlgBatDownload()
{
    // The timer stops before the work window goes, because OnTick reaches through m_work.
    m_timer.stop();
    m_work.reset();
}

void CDlgBatDownload::Build()
{
    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(ControlName(IDC_REGIONS));
    m_list->setHeaderLabels({U("区域"), U("顶点"), U("状态")});
    m_list->setRootIsDecorated(false);
    m_list->header()->setStretchLastSection(true);
    layout->addWidget(m_list);

    auto* levels = new QGridLayout;
    m_from = new QSpinBox(this);
    m_to = new QSpinBox(this);
    m_from->setObjectName(ControlName(IDC_FROM));
    m_to->setObjectName(ControlName(IDC_TO));
    for (QSpinBox* box : {m_from, m_to})
        box->setRange(0, MAX_LEVEL);
    m_from->setValue(8);
    m_to->setValue(14);
    levels->addWidget(new QLabel(U("起始级别"), this), 0, 0);
    levels->addWidget(m_from, 0, 1);
    levels->addWidget(new QLabel(U("结束级别"), this), 0, 2);
    levels->addWidget(m_to, 0, 3);
    layout->addLayout(levels);

    m_status = new QLabel(this);
    m_status->setObjectName(ControlName(IDC_STATUS));
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    const std::pair<UINT, const char*> rows[] = {
        {IDC_ADD, "添加..."}, {IDC_REMOVE, "删除"}, {IDC_START, "开始下载"}, {IDC_STOP, "停止"}, {IDCANCEL, "关闭"}};
    for (const auto& [id, text] : rows) {
        auto* button = new QPushButton(U(text), this);
        button->setObjectName(ControlName(id));
        // With auto-default on, Enter in a spin box of a QDialog could press one of these buttons.
        button->setAutoDefault(false);
        // A plain copy is needed because a C++17 lambda cannot capture a structured binding.
        const UINT command = id;
        connect(button, &QPushButton::clicked, this, [this, command] { OnCommand(command); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // Must come after the widgets are named and parented, since EnableControls finds the buttons
    // by object name. With no regions yet, remove, start and stop begin disabled.
    EnableControls();
}

BOOL CDlgBatDownload::OnCommand(UINT id)
{
    switch (id) {
    case IDC_ADD: {
        FILE_ASK ask;
        ask.filter = REGION_FILTER;
        const CString path = AskFileName(ask, this);
        if (!path.IsEmpty())
            AddRegionFile(path);
        return TRUE;
    }
    case IDC_REMOVE:
        if (m_list->currentItem())
            RemoveRegion(m_list->indexOfTopLevelItem(m_list->currentItem()));
        return TRUE;
    case IDC_START:
        Start();
        return TRUE;
    case IDC_STOP:
        StopQueue();
        return TRUE;
    default:
        return CDialogEx::OnCommand(id);
    }
}

BOOL CDlgBatDownload::AddRegionFile(const char* path)
{
    CString why;
    std::vector<BAT_REGION> regions = ReadBatRegions(path, why);
    if (regions.empty()) {
        AfxMessageBox(why, MB_ICONWARNING);
        return FALSE;
    }
    // Each region gets a list row and an m_regions entry at the same index; the other methods rely
    // on this match. The row texts are set before the move empties the region.
    for (BAT_REGION& region : regions) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, QString::fromUtf8(region.name.GetString()));
        row->setText(1, QString::number(region.points.size()));
        m_regions.push_back(std::move(region));
    }
    EnableControls();
    return TRUE;
}

void CDlgBatDownload::RemoveRegion(int index)
{
    // Removal is refused during a run, because it would shift the indexes that m_nCurrent and the
    // next StartRegion depend on.
    if (IsQueueRunning() || index < 0 || index >= int(m_regions.size()))
        return;
    m_regions.erase(m_regions.begin() + index);
    // takeTopLevelItem hands the row over to the caller, so it has to be deleted here.
    delete m_list->takeTopLevelItem(index);
    EnableControls();
}

void CDlgBatDownload::SetLevels(int from, int to)
{
    // The spin boxes clamp to 0..MAX_LEVEL, so SetLevels(5, 30) leaves 5 and 22.
    m_from->setValue(from);
    m_to->setValue(to);
}

BOOL CDlgBatDownload::Start()
{
    if (IsQueueRunning() || m_regions.empty())
        return FALSE;
    // The work window can have a job running that this queue did not start; the queue must not
    // take it over.
    if (m_work->GetStcWork()->IsRunning()) {
        AfxMessageBox("已有下载任务在运行", MB_ICONWARNING);
        return FALSE;
    }
    for (int i = 0; i < int(m_regions.size()); ++i)
        SetRegionState(i, "");
    StartRegion(0);
    // StartRegion may find that no region can start and finish at once, so the result is read from
    // the queue state instead of being assumed TRUE.
    return IsQueueRunning();
}

void CDlgBatDownload::StartRegion(int index)
{
    // A region that cannot start (offline, no tiles) is marked and skipped.
    for (; index < int(m_regions.size()); ++index) {
        CStcWorkTileDown* job = m_work->GetStcWork();
        // The point carries the level range, with the first level in x and the last in y. Both are
        // read anew for each region.
        if (job->SetDownload(m_regions[index].points, CPoint(m_from->value(), m_to->value()))) {
            // Set before EnableControls, which derives the running state from it.
            m_nCurrent = index;
            SetRegionState(index, "正在下载");
            CString status;
            status.Format("正在下载第 %d/%d 个区域：%s", index + 1, int(m_regions.size()),
                          m_regions[index].name.GetString());
            m_status->setText(QString::fromUtf8(status.GetString()));
            m_work->setWindowTitle(U("瓦片下载 - ") + QString::fromUtf8(m_regions[index].name.GetString()));
            m_work->Show();
            m_timer.start();
            EnableControls();
            return;
        }
        SetRegionState(index, CString("失败：") + job->GetMessage());
    }
    // Reached when the index runs past the last region, either after the last download or because
    // the remaining regions could not start.
    Finish("批量下载结束");
}

void CDlgBatDownload::OnTick()
{
    CStcWorkTileDown* job = m_work->GetStcWork();
    if (m_nCurrent < 0 || job->IsRunning())
        return;
    // Kept in a local because Finish and the reset below overwrite m_nCurrent, while the next
    // index is still counted from it.
    const int index = m_nCurrent;
    switch (job->GetState()) {
    case WS_DONE:
        SetRegionState(index, "完成");
        break;
    case WS_STOPPED:
        SetRegionState(index, "已停止");
        Finish("批量下载已停止");
        return;
    // Any other end state counts as a failure of this region alone: its message goes into the row
    // and the queue carries on.
    default: {
        const CString why = job->GetMessage();
        SetRegionState(index, why.IsEmpty() ? CString("失败") : CString("失败：") + why);
        break;
    }
    }
    m_nCurrent = -1;
    StartRegion(index + 1);
}

void CDlgBatDownload::StopQueue()
{
    // m_nCurrent stays set after the stop request, so IsQueueRunning remains TRUE until the next
    // tick handles the stopped job.
    if (!IsQueueRunning())
        return;
    // The tick sees the stopped job and ends the queue there.
    m_work->GetStcWork()->Stop();
}

void CDlgBatDownload::Finish(const CString& status)
{
    m_timer.stop();
    // Cleared before EnableControls so that the controls return to their idle state.
    m_nCurrent = -1;
    m_status->setText(QString::fromUtf8(status.GetString()));
    EnableControls();
}

CString CDlgBatDownload::RegionState(int index) const
{
    // topLevelItem returns null for an index out of range, which gives an empty state.
    const QTreeWidgetItem* row = m_list->topLevelItem(index);
    return row ? CString(row->text(2).toUtf8().constData()) : CString();
}

void CDlgBatDownload::SetRegionState(int index, const CString& state)
{
    if (QTreeWidgetItem* row = m_list->topLevelItem(index))
        row->setText(2, QString::fromUtf8(state.GetString()));
}

void CDlgBatDownload::EnableControls()
{
    const bool running = IsQueueRunning();
    const auto enable = [this](UINT id, bool on) {
        if (QWidget* w = findChild<QWidget*>(ControlName(id)))
            w->setEnabled(on);
    };
    enable(IDC_ADD, !running);
    enable(IDC_REMOVE, !running && !m_regions.empty());
    enable(IDC_START, !running && !m_regions.empty());
    enable(IDC_STOP, running);
    m_from->setEnabled(!running);
    m_to->setEnabled(!running);
}
