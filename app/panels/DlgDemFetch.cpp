/*
 * Fetches terrain heights and lists them, by one of three routes chosen in OnFetch. Imported
 * points go to the list's worker, which reports back through OnFetchDone; a single point and a
 * sampled pair of points are queried directly through theGoogleDEM. All routes start the same
 * timer and finish in EndFetch, which shows the final time and enables the fetch button again.
 * TakeFields must succeed before a route starts, and the list's thread must be closed before the
 * dialog goes away.
 */
#include "app/panels/DlgDemFetch.h"

#include "app/panels/DemPointList.h"

#include "geodex/DataExchange.h"
#include "opt/ColorToolBar.h"
#include "opt/RegFile.h"
#include "planview/DialogControls.h"
#include "terrainkit/SQLiteGoogleDEM.h"
#include "terrainkit/SRTM.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace planview_dlg;

CDlgDemFetch::CDlgDemFetch(QWidget* parent) : CDialogEx(IDD, parent)
{
    // Without a settings store the defaults from the class declaration stay in force. The values
    // must be in place before OnInitDialog puts them into the controls.
    if (theRegFile) {
        m_nDistance = int(theRegFile->GetLong("DemDist", 90));
        m_nSamples = int(theRegFile->GetLong("DemSmp", 1));
        m_bAgain = theRegFile->GetBool("DemRld", 1);
    }
    setWindowTitle(Q("获取高程"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Q("起点经度"), this), 0, 0);
    grid->addWidget(MakeEdit(this, IDC_LON1), 0, 1);
    grid->addWidget(new QLabel(Q("纬度"), this), 0, 2);
    grid->addWidget(MakeEdit(this, IDC_LAT1), 0, 3);
    grid->addWidget(new QLabel(Q("终点经度"), this), 1, 0);
    grid->addWidget(MakeEdit(this, IDC_LON2), 1, 1);
    grid->addWidget(new QLabel(Q("纬度"), this), 1, 2);
    grid->addWidget(MakeEdit(this, IDC_LAT2), 1, 3);
    grid->addWidget(new QLabel(Q("采样数"), this), 2, 0);
    grid->addWidget(MakeEdit(this, IDC_SAMPLES), 2, 1);
    grid->addWidget(new QLabel(Q("间距(米)"), this), 2, 2);
    grid->addWidget(MakeEdit(this, IDC_DISTANCE), 2, 3);
    grid->addWidget(MakeCheck(this, IDC_SNAP, "对齐格网"), 3, 0, 1, 2);
    grid->addWidget(MakeCheck(this, IDC_AGAIN, "重新获取"), 3, 2, 1, 2);
    top->addLayout(grid);
    auto* row = new QHBoxLayout;
    row->addWidget(MakeButton(this, this, IDC_FETCH, "获取"));
    QLineEdit* elapsed = MakeEdit(this, IDC_ELAPSED);
    elapsed->setReadOnly(true);
    QPalette palette = elapsed->palette();
    palette.setColor(QPalette::Text, QColor(0, 0, 255));
    elapsed->setPalette(palette);
    row->addWidget(elapsed, 1);
    top->addLayout(row);
    m_list = new CDemPointList(this);
    m_list->setObjectName(ControlName(IDC_POINTS));
    // The list reports whether its points were imported, and the coordinate and sampling controls
    // follow, since they have no effect on a fetch of imported points.
    m_list->m_onImported = [this](int imported) { EnableBoxControls(imported); };
    top->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    buttons->button(QDialogButtonBox::Cancel)->setText(Q("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    top->addWidget(buttons);
    // The tick refreshes the elapsed time once a second. The running timer also serves as the
    // fetching state that IsFetching returns.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { UpdateElapsed(); });
    resize(520, 460);
}

// The worker's completion callback holds this, so the thread is closed while the dialog's members
// and its child list still exist.
CDlgDemFetch::~CDlgDemFetch() { m_list->CloseThread(INFINITE); }

QLineEdit* CDlgDemFetch::Edit(UINT id) const { return findChild<QLineEdit*>(ControlName(id)); }

BOOL CDlgDemFetch::OnInitDialog()
{
    SetWindowIcon(this, "google_earth.ico");
    ShowFields();
    return TRUE;
}

BOOL CDlgDemFetch::OnCommand(UINT id)
{
    if (id == IDC_FETCH) {
        OnFetch();
        return TRUE;
    }
    return CDialogEx::OnCommand(id);
}

void CDlgDemFetch::ShowFields()
{
    ShowDouble(Edit(IDC_LON1), m_pt1.x);
    ShowDouble(Edit(IDC_LAT1), m_pt1.y);
    ShowDouble(Edit(IDC_LON2), m_pt2.x);
    ShowDouble(Edit(IDC_LAT2), m_pt2.y);
    ShowInt(Edit(IDC_DISTANCE), m_nDistance);
    ShowInt(Edit(IDC_SAMPLES), m_nSamples);
    findChild<QCheckBox*>(ControlName(IDC_AGAIN))->setChecked(m_bAgain);
    findChild<QCheckBox*>(ControlName(IDC_SNAP))->setChecked(m_bSnap);
    Show(Edit(IDC_ELAPSED), m_strElapsed);
}

// Takes the fields as a whole: numbers are read into copies, and a failed range check returns
// before a member changes. The samples must be 1 to 1000 and the distance at least 1.
bool CDlgDemFetch::TakeFields()
{
    geodex::CDataExchange dx(true);
    CVec2Temp<double> a = m_pt1, b = m_pt2;
    int distance = m_nDistance, samples = m_nSamples;
    if (!dx.Double(Edit(IDC_LON1), a.x, -180, 180) || !dx.Double(Edit(IDC_LAT1), a.y, -90, 90) ||
        !dx.Double(Edit(IDC_LON2), b.x, -180, 180) || !dx.Double(Edit(IDC_LAT2), b.y, -90, 90) ||
        !dx.Int(Edit(IDC_DISTANCE), distance, 1, 999999999) || !dx.Int(Edit(IDC_SAMPLES), samples, 1, 1000))
        return false;
    m_pt1 = a;
    m_pt2 = b;
    m_nDistance = distance;
    m_nSamples = samples;
    m_bAgain = findChild<QCheckBox*>(ControlName(IDC_AGAIN))->isChecked();
    m_bSnap = findChild<QCheckBox*>(ControlName(IDC_SNAP))->isChecked();
    return true;
}

// Nonzero means imported points are listed. The refetch check is left enabled because StartFetch
// takes it too.
void CDlgDemFetch::EnableBoxControls(int imported)
{
    for (UINT id : {IDC_LON1, IDC_LON2, IDC_LAT1, IDC_LAT2, IDC_DISTANCE, IDC_SAMPLES})
        Edit(id)->setEnabled(!imported);
    findChild<QCheckBox*>(ControlName(IDC_SNAP))->setEnabled(!imported);
}

// Splits milliseconds into hours, minutes, seconds and the rest. For 3723004 the hours are 1, the
// 123 seconds left over give 2 minutes and 3 seconds, and the text is 01:02:03.004. Hours do not
// wrap at 24.
CString CDlgDemFetch::ElapsedText(long long ms)
{
    CString text;
    text.Format("%02d:%02d:%02d.%03d", int(ms / 3600000), int((ms / 1000) % 3600 / 60), int((ms / 1000) % 60),
                int(ms % 1000));
    return text;
}

void CDlgDemFetch::UpdateElapsed()
{
    // Before the first fetch m_start is not valid and the time reads as zero.
    m_strElapsed = ElapsedText(m_start.isValid() ? m_start.elapsed() : 0);
    Show(Edit(IDC_ELAPSED), m_strElapsed);
}

bool CDlgDemFetch::IsFetching() const { return m_timer->isActive(); }

// values holds longitude, latitude and height in turn, with one status for each triple. With 5
// statuses and 8 floats, 8 / 3 gives 2 whole triples, so two rows are added.
void CDlgDemFetch::AddBoxResults(const std::vector<int>& statuses, const std::vector<float>& values)
{
    // Only whole triples: a short float list gives no row past its end.
    const size_t n = std::min(statuses.size(), values.size() / 3);
    for (size_t j = 0; j < n; ++j)
        m_list->AddPoint(values[3 * j], values[3 * j + 1], values[3 * j + 2],
                         CDemPointList::StateOfStatus(statuses[j]));
}

void CDlgDemFetch::OnFetch()
{
    // A second request is ignored while the worker runs, and invalid fields end the call before
    // the timer, the button or the saved settings are touched.
    if (m_list->IsRunning() || !TakeFields())
        return;
    m_timer->start();
    m_start.start();
    findChild<QPushButton*>(ControlName(IDC_FETCH))->setEnabled(false);
    if (theRegFile) {
        theRegFile->SetLong("DemDist", m_nDistance);
        theRegFile->SetLong("DemSmp", m_nSamples);
        theRegFile->SetBool("DemRld", m_bAgain);
    }
    // A started worker finishes later, so this route returns with the timer running and the button
    // disabled until OnFetchDone. If the start fails no notice will come, and EndFetch has to be
    // called at once.
    if (m_list->m_bImported) {
        if (!m_list->StartFetch(m_bAgain, [this] { OnFetchDone(); }))
            EndFetch();
        return;
    }
    // The distance field acts here as the snapping step; 0 is passed when snapping is off.
    const double snap = m_bSnap ? double(m_nDistance) : 0.0;
    // One sample means the first point alone, and the second point's fields are not used.
    if (m_nSamples == 1) {
        CSRTM::Normalize(m_pt1.x, m_pt1.y, snap);
        // These starting values stand when there is no elevation store: DGS_NONE fails the test
        // below, so no row is added.
        float h = CSRTM::NO_DATA;
        int status = DGS_NONE;
        if (theGoogleDEM)
            status = m_bAgain ? theGoogleDEM->GetWebDem(m_pt1.x, m_pt1.y, h)
                              : theGoogleDEM->OrginQuery(m_pt1.x, m_pt1.y, h, 1);
        if (status == DGS_WEB || status == DGS_STORED)
            m_list->AddPoint(m_pt1.x, m_pt1.y, h, CDemPointList::StateOfStatus(status));
    } else {
        CSRTM::Normalize(m_pt1.x, m_pt1.y, snap);
        CSRTM::Normalize(m_pt2.x, m_pt2.y, snap);
        std::vector<int> statuses;
        std::vector<float> values;
        if (theGoogleDEM)
            theGoogleDEM->GetWebDems(m_pt1, m_pt2, m_nSamples, statuses, values, 0);
        AddBoxResults(statuses, values);
    }
    EndFetch();
}

void CDlgDemFetch::OnFetchDone() { EndFetch(); }

// Stopping the timer first makes the update below the last one, so the field keeps the full
// duration including the part after the last whole-second tick.
void CDlgDemFetch::EndFetch()
{
    m_timer->stop();
    UpdateElapsed();
    findChild<QPushButton*>(ControlName(IDC_FETCH))->setEnabled(true);
}

void CDlgDemFetch::OnCancel()
{
    // The worker's notice is posted, never waited for: this wait cannot meet it.
    m_list->CloseThread(INFINITE);
    m_timer->stop();
    CDialogEx::OnCancel();
}
