/*
 * Corrects a list of points through a web service, with several worker threads sending the
 * requests while a dialog shows each point's state. SetCoords copies the points into records,
 * OnStart queues the indexes of those not yet done, and each worker takes an index, sends the
 * request, decodes the reply and writes the result into the record. GetCoords copies the records
 * back to the caller's points. The records, the queue and its cursor are shared under m_lock, and
 * workers reach the button and message boxes only through calls queued to the dialog's thread.
 * Workers must be stopped before the records are replaced or the dialog goes away.
 */
#include "transfile/DlgBdGeodexCvt.h"

#include "assetlib/ResMgr.h"
#include "basekit/ListCtrlEx.h"
#include "basekit/ThreadEx.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "transfile/LeadingNumber.h"
#include "webfetch/WebData.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* KEY_THREADS = "BdCrtThd";
constexpr int DEFAULT_THREADS = 5;
// The limits are checked when a run starts, so a stored count outside them is shown in the edit
// box but not used.
constexpr int MIN_THREADS = 1;
constexpr int MAX_THREADS = 100;

// Atomic because workers read it while SetPauseScale may be changing it.
std::atomic<double> g_pauseScale{1.0};

// The pause doubles with each failure in a row of the same point: the third waits four times
// FIRST_PAUSE_MS, unless LAST_PAUSE_MS cuts it. Scaling comes after the cap, and the result is at
// least 1 ms however small the scale.
int PauseMs(int failures)
{
    long long ms = CDlgBdGeodexCvt::FIRST_PAUSE_MS;
    for (int i = 1; i < failures && ms < CDlgBdGeodexCvt::LAST_PAUSE_MS; ++i)
        ms *= 2;
    ms = std::min<long long>(ms, CDlgBdGeodexCvt::LAST_PAUSE_MS);
    return std::max(1, int(double(ms) * g_pauseScale.load()));
}

// The padding sign also gives -1 here; DecodeBase64 deals with it before calling.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The value text behind key (x":"...") up to its closing quote, within the
// received bytes.
bool ReplyValue(std::string_view reply, const char* key, std::string_view& value)
{
    const size_t match = reply.find(key);
    if (match == std::string_view::npos)
        return false;
    // The key ends with the colon, so one more place skips the opening quote. With a
    // three-character key found at 0, the quote must be at 3 and the value starts at 4. A reply
    // that ends right after the key fails the size test before the quote is looked at.
    const size_t start = match + std::strlen(key) + 1;
    if (start > reply.size() || reply[start - 1] != '"')
        return false;
    // No closing quote means the value was cut short, so it is refused rather than used in part.
    const size_t end = reply.find('"', start);
    if (end == std::string_view::npos)
        return false;
    value = reply.substr(start, end - start);
    return true;
}

// The number must fill the text: "116.4" passes, while "116.4abc" and an empty text do not.
bool WholeNumber(const std::string& text, double& value)
{
    const size_t n = ReadLeadingNumber(text, value);
    return n > 0 && n == text.size();
}

// Shows the wait cursor for the life of the object, so each return from OnStart restores it.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace

// The rows: "序号" and "坐标", the state as the row's image.
class CDlgBdGeodexCvt::CListRecords : public CListCtrlEx {
public:
    CListRecords(CDlgBdGeodexCvt* dialog, QWidget* parent) : CListCtrlEx(parent), m_dialog(dialog) {}

    // The row's data is just the record's index, and the text is made from the record when the
    // list asks for it. A corrected point therefore shows on the next repaint without any change
    // to the list. Numbering starts at 0.
    CString OnGetItemText(LPARAM data, int column) override
    {
        CString text;
        POINT_RECORD r;
        if (!Record(data, r))
            return text;
        if (column == 0)
            text.Format("%d", int(data));
        else if (column == 1)
            text.Format("%f,%f", r.pt.x, r.pt.y);
        return text;
    }
    int OnGetItemImage(LPARAM data) override
    {
        POINT_RECORD r;
        // The state's number serves as the index into the image list, so the STATE_ values and the
        // order of the images must agree; -1 stands for no image.
        return Record(data, r) ? r.state : -1;
    }

private:
    bool Record(LPARAM data, POINT_RECORD& out) const
    {
        // Workers change the records during a run, so the record is copied out under the lock and
        // formatted after it is released.
        std::lock_guard<std::mutex> lock(m_dialog->m_lock);
        if (data < 0 || size_t(data) >= m_dialog->m_records.size())
            return false;
        out = m_dialog->m_records[size_t(data)];
        return true;
    }
    CDlgBdGeodexCvt* m_dialog;
};

CDlgBdGeodexCvt::CDlgBdGeodexCvt(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(QString::fromUtf8("坐标批量纠正"));
    m_nThreads = theRegFile ? int(theRegFile->GetLong(KEY_THREADS, DEFAULT_THREADS)) : DEFAULT_THREADS;

    m_list = new CListRecords(this, this);
    m_list->setObjectName(ControlName(IDC_LIST));
    m_list->InsertColumn(0, "序号", 50);
    m_list->InsertColumn(1, "坐标", 150);
    if (theRes)
        m_list->SetImageList(&theRes->m_imgList101);
    m_editThreads = new QLineEdit(this);
    m_editThreads->setObjectName(ControlName(IDC_THREADS));
    m_editThreads->setMaximumWidth(60);
    m_btnStart = new QPushButton(QString::fromUtf8("开始"), this);
    m_btnStart->setObjectName(ControlName(IDC_START));
    m_btnStart->setAutoDefault(false);
    auto* load = new QPushButton(QString::fromUtf8("加载..."), this);
    load->setObjectName(ControlName(IDC_LOAD));
    load->setAutoDefault(false);
    connect(m_btnStart, &QPushButton::clicked, this, [this] { OnCommand(IDC_START); });
    connect(load, &QPushButton::clicked, this, [this] { OnCommand(IDC_LOAD); });

    auto* top = new QVBoxLayout(this);
    top->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromUtf8("线程数"), this));
    row->addWidget(m_editThreads);
    row->addStretch();
    row->addWidget(load);
    row->addWidget(m_btnStart);
    top->addLayout(row);
    m_editThreads->setText(QString::number(m_nThreads));

    // Workers change only the records, so the list is repainted once a second to show their
    // progress. OnStart starts the timer and StopWorkers stops it.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] {
        update();
        m_list->viewport()->update();
    });
    resize(300, 400);
}

CDlgBdGeodexCvt::~CDlgBdGeodexCvt()
{
    // The workers use this object's members, so they have to end before those are destroyed.
    StopWorkers();
}

BOOL CDlgBdGeodexCvt::OnInitDialog()
{
    UpdateList();
    return TRUE;
}

// A scale of zero or less sets normal pauses again.
void CDlgBdGeodexCvt::SetPauseScale(double scale)
{
    g_pauseScale = scale > 0 ? scale : 1.0;
}

// Workers hold indexes into the records, so they are stopped before the records are replaced, and
// the old rows go first as well. The points are copied; the caller's vector changes only through
// GetCoords.
void CDlgBdGeodexCvt::SetCoords(std::vector<CVec2Temp<double>>& points)
{
    StopWorkers();
    m_list->DeleteAllItems();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.clear();
        m_records.reserve(points.size());
        for (const CVec2Temp<double>& p : points)
            m_records.push_back({p, STATE_PENDING});
        m_queue.clear();
        m_nCursor = 0;
    }
    UpdateList();
}

int CDlgBdGeodexCvt::DoModal()
{
    return CDialogEx::DoModal();
}

// Returns a copy taken under the lock, so it can be called during a run and may then hold a mix of
// states.
std::vector<CDlgBdGeodexCvt::POINT_RECORD> CDlgBdGeodexCvt::GetRecords() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records;
}

// With ask set, one point not done, whether failed or pending, is enough to leave all the caller's
// points as they were. Without it everything is copied, and points not corrected simply carry
// their old coordinates.
void CDlgBdGeodexCvt::GetCoords(std::vector<CVec2Temp<double>>& points, int ask)
{
    const std::vector<POINT_RECORD> records = GetRecords();
    if (ask) {
        const int open = int(std::count_if(records.begin(), records.end(),
                                           [](const POINT_RECORD& r) { return r.state != STATE_DONE; }));
        if (open) {
            CString text;
            text.Format("还有 %d 个点未纠正，原坐标未替换", open);
            AfxMessageBox(text, MB_ICONWARNING);
            return;
        }
        if (AfxMessageBox("是否替换原坐标?", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    // Records and points are matched by position, so points must be in the order given to
    // SetCoords. If the lengths differ, the surplus is left alone.
    for (size_t i = 0; i < records.size() && i < points.size(); ++i)
        points[i] = records[i].pt;
}

void CDlgBdGeodexCvt::UpdateList()
{
    m_list->DeleteAllItems();
    size_t count;
    {
        // The lock covers only the count. Inserting rows can lead the list to ask for their text,
        // which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_lock);
        count = m_records.size();
    }
    for (size_t i = 0; i < count; ++i)
        m_list->InsertCallbackItem(int(i), LPARAM(i));
}

BOOL CDlgBdGeodexCvt::OnCommand(UINT id)
{
    switch (id) {
    case IDC_START: OnStart(); return TRUE;
    case IDC_LOAD: return TRUE; // the system's "加载..." does nothing
    default: return CDialogEx::OnCommand(id);
    }
}

// Empty when no services are loaded or no value is set, which OnStart refuses. Trailing slashes
// are cut because REQUEST_PATH is appended directly.
CString CDlgBdGeodexCvt::ServiceHost() const
{
    CString host = theServices ? theServices->GetValue(SERVICE_KEY) : CString();
    host.Trim();
    while (!host.IsEmpty() && host.str().back() == '/')
        host.str().pop_back();
    return host;
}

// Leaves m_threads empty, which is how OnStart and the calls queued by workers tell that no run is
// going. The caller must not hold m_lock, since a worker may need it to finish. Without workers it
// only stops the timer.
void CDlgBdGeodexCvt::StopWorkers()
{
    // Every worker is told first, so that they end together.
    for (auto& thread : m_threads)
        thread->RequestQuit();
    for (auto& thread : m_threads)
        thread->CloseThread(3000);
    m_threads.clear(); // waits for any that outlived the time-out
    m_timer->stop();
}

void CDlgBdGeodexCvt::OnStart()
{
    CWaitCursor wait;
    // Workers that ran out of points stay in m_threads, so after "完毕" the first press clears them
    // and only the next one starts a new run.
    if (!m_threads.empty()) {
        StopWorkers();
        m_btnStart->setText(QString::fromUtf8("开始"));
        return;
    }
    bool ok = false;
    const int count = m_editThreads->text().trimmed().toInt(&ok);
    if (!ok || count < MIN_THREADS || count > MAX_THREADS) {
        CString text;
        text.Format("请输入一个介于 %d 和 %d 之间的整数。", MIN_THREADS, MAX_THREADS);
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        m_editThreads->setFocus();
        return;
    }
    // Set before any worker starts, since workers read it without the lock.
    m_strHost = ServiceHost();
    if (m_strHost.IsEmpty()) {
        CString text;
        text.Format("未设置坐标纠正服务的地址：请在 %s 中设置 %s。",
                    theServices ? theServices->GetPath().GetString() : CServices::FILE_NAME, SERVICE_KEY);
        AfxMessageBox(text, MB_ICONWARNING);
        return;
    }
    m_nThreads = count;
    if (theRegFile)
        theRegFile->SetLong(KEY_THREADS, count);
    {
        // Every point not yet corrected, also those a stopped run held.
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.clear();
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_records[i].state != STATE_DONE)
                m_queue.push_back(int(i));
        m_nCursor = 0;
    }
    // Both are shared by all workers of a run and must be reset before the first one starts.
    m_nFailuresInRow = 0;
    m_bGaveUp = false;
    for (int i = 0; i < count; ++i) {
        auto thread = std::make_unique<CThreadEx>();
        // The plain pointer stays valid while m_threads grows, because the vector moves the owning
        // pointers and not the thread objects.
        CThreadEx* worker = thread.get();
        m_threads.push_back(std::move(thread));
        CString name;
        name.Format("BDGeodexCvt%d", i);
        worker->StartThread(name, [this, worker]() -> UINT {
            OnThdCvt(worker);
            return 0;
        });
    }
    m_btnStart->setText(QString::fromUtf8("停止"));
    m_timer->start();
}

// Each queued index is handed out once per run, so no two workers hold the same point. An index
// held by a stopped worker is not put back; the next OnStart queues it again by its state.
int CDlgBdGeodexCvt::TakeNext()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_nCursor >= m_queue.size())
        return -1;
    return m_queue[m_nCursor++];
}

void CDlgBdGeodexCvt::OnThdCvt(CThreadEx* thread)
{
    thread->ReportReady();
    std::vector<char> buffer(REPLY_BUFFER);
    const CString host = m_strHost;
    auto stop = [thread] { return thread->IsRequestQuited() != 0; };
    // A value of 0 or more means that this point is still being tried; -1 asks for the next one.
    // The count below belongs to the current point, while m_nFailuresInRow runs across all
    // workers.
    int current = -1;
    int failures = 0;
    while (!thread->IsRequestQuited()) {
        if (current < 0) {
            current = TakeNext();
            failures = 0;
            if (current < 0) {
                // The dialog's thread sets the text, and only while the run lasts.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!m_threads.empty())
                            m_btnStart->setText(QString::fromUtf8("完毕"));
                    },
                    Qt::QueuedConnection);
                break;
            }
        }
        CVec2Temp<double> pt;
        {
            // The lock is held only to copy the point, not during the request, so the other
            // workers and the list need not wait for the network.
            std::lock_guard<std::mutex> lock(m_lock);
            m_records[size_t(current)].state = STATE_PENDING;
            pt = m_records[size_t(current)].pt;
        }
        CString url;
        url.Format("%s", host.GetString());
        url.AppendFormat(REQUEST_PATH, pt.x, pt.y);
        const int n = GetWebDataUntil(url, buffer.data(), int(buffer.size()), stop);
        double xr = 0, yr = 0;
        if (n > 0 && ParseReply(buffer.data(), n, xr, yr)) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                POINT_RECORD& r = m_records[size_t(current)];
                // The reply is mirrored at the point sent, which takes the shift off instead of
                // adding it: 116.40 sent and 116.41 received gives 116.39. The record still holds
                // the value sent, as only the worker holding this index changes it.
                r.pt.x = 2 * r.pt.x - xr;
                r.pt.y = 2 * r.pt.y - yr;
                // Set under the same lock as the coordinates. A done point is not queued again,
                // which would shift it a second time.
                r.state = STATE_DONE;
            }
            m_nFailuresInRow = 0;
            current = -1;
            continue;
        }
        if (thread->IsRequestQuited())
            break; // a request the stop cut off is no failure of the service
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_records[size_t(current)].state = STATE_FAILED;
        }
        if (++m_nFailuresInRow >= MAX_FAILURES_IN_ROW) {
            // Several workers can pass the limit at nearly the same time; the exchange lets only
            // the first one queue the message.
            if (!m_bGaveUp.exchange(true))
                QMetaObject::invokeMethod(this, [this] { OnTooManyFailures(); }, Qt::QueuedConnection);
            break;
        }
        if (++failures >= MAX_POINT_FAILURES) {
            current = -1; // the point stays failed; the next one
            continue;
        }
        // The pause is spent waiting for the quit request, so a stop need not wait for a long
        // pause to run out.
        if (thread->IsRequestQuited(DWORD(PauseMs(failures))))
            break;
    }
    thread->OnThreadExit();
}

void CDlgBdGeodexCvt::OnTooManyFailures()
{
    // This call was queued, and the user may have stopped the run before it is handled; then there
    // is nothing left to report.
    if (m_threads.empty())
        return;
    // The workers end before the message box opens, so no more requests go out while it waits for
    // an answer.
    StopWorkers();
    m_btnStart->setText(QString::fromUtf8("开始"));
    CString text;
    text.Format("坐标纠正服务连续 %d 次请求失败，已停止纠正。", MAX_FAILURES_IN_ROW);
    AfxMessageBox(text, MB_ICONWARNING);
}

void CDlgBdGeodexCvt::OnCancel()
{
    StopWorkers();
    CDialogEx::OnCancel();
}

// Strict decoding: the length must be a multiple of four, and line breaks or blanks are refused.
// "MTE2" gives "116" and "MTE=" gives "11". After a failure out may hold the groups decoded so
// far.
bool CDlgBdGeodexCvt::DecodeBase64(std::string_view text, std::string& out)
{
    out.clear();
    if (text.empty() || text.size() % 4 != 0)
        return false;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + size_t(k)];
            if (c == '=') {
                // Padding only at the end of the last group, in its last two places.
                if (!last || k < 2)
                    return false;
                v[k] = 0;
                ++pad;
                continue;
            }
            // Nothing but padding may follow padding, so "MT=2" is refused.
            if (pad)
                return false;
            if ((v[k] = Base64Value(c)) < 0)
                return false;
        }
        // Four values of six bits make 24 bits, which are three bytes. Each padding sign, counted
        // as zero bits above, takes one byte off the end.
        const unsigned triple = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        out += char((triple >> 16) & 0xFF);
        if (pad < 2)
            out += char((triple >> 8) & 0xFF);
        if (pad < 1)
            out += char(triple & 0xFF);
    }
    return true;
}

// The reply is read by its length and needs no closing zero. x and y are set only when both values
// pass each test; otherwise they keep what they had and OnThdCvt counts the request as failed.
bool CDlgBdGeodexCvt::ParseReply(const char* reply, int length, double& x, double& y)
{
    if (!reply || length <= 0)
        return false;
    const std::string_view text(reply, size_t(length));
    std::string_view xs, ys;
    std::string xd, yd;
    double xv = 0, yv = 0;
    if (!ReplyValue(text, "x\":", xs) || !ReplyValue(text, "y\":", ys))
        return false;
    if (!DecodeBase64(xs, xd) || !DecodeBase64(ys, yd))
        return false;
    if (!WholeNumber(xd, xv) || !WholeNumber(yd, yv))
        return false;
    // Results must lie within the range of longitude and latitude; exactly 180 and 90 still pass.
    if (std::fabs(xv) > 180 || std::fabs(yv) > 90)
        return false;
    x = xv;
    y = yv;
    return true;
}
