/*
 * Fetches administrative boundaries by name and hands the polygons to the 2D map. A query goes one
 * of two ways: the script window or the offline library answers it and a timer polls for the
 * result, or a worker thread makes a web request and posts the reply back to the page. Both ways
 * meet in HandToMap. m_nSerial numbers the queries so that a late web reply can be recognised and
 * dropped, and m_nEditing holds answers back while a polygon is being edited. Below the query
 * controls, a tree and a region list share the remaining height around a movable splitter.
 */
#include "app/panels/DlgSidepanePolyAdmin.h"

#include "app/panels/BoundaryOfflineQuery.h"
#include "app/panels/ListPolyRegion.h"
#include "app/panels/PolyQueryReply.h"
#include "app/panels/TreePlyAdmin.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PDView.h"

#include "assetlib/ResMgr.h"
#include "basekit/EditEx.h"
#include "opt/WebParts.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "webfetch/WebData.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimerEvent>

#include <pthread.h>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
CString C(const QString& text) { return CString(text.toUtf8().toStdString()); }

constexpr int kMargin = 2;
constexpr int kRowHeight = 22;
constexpr int kQueryWidth = 44;
constexpr int kTreeHeight = 160;

} // namespace

CDlgSidepanePolyAdmin::CDlgSidepanePolyAdmin(QWidget* parent, const char* cacheFolder, const char* programFolder)
    : CDialogEx(TEMPLATE_ID, parent)
{
    setWindowFlags(Qt::Widget);
    setProperty("helpId", HELP_ID);
    // Without tracking, move events arrive only while a button is down, and the cursor could not
    // change when it merely hovers over the splitter.
    setMouseTracking(true);
    if (theRegFile) {
        m_bCentre = theRegFile->GetBool(CENTRE_KEY, 1);
        m_bClear = theRegFile->GetBool(CLEAR_KEY, 1);
        m_nSource = int(theRegFile->GetLong(SOURCE_KEY, 0));
    }
    m_pOffline = std::make_unique<CBoundaryOfflineQuery>(programFolder);

    m_edtName = new QLineEdit(this);
    m_edtName->setObjectName(ControlName(IDC_NAME));
    SetEditCue(m_edtName, HINT, HINT_COLOR);
    connect(m_edtName, &QLineEdit::returnPressed, this, [this] { OnQuery(); });
    m_btnQuery = new QPushButton(Q("获取"), this);
    m_btnQuery->setObjectName(ControlName(IDC_QUERY));
    // An auto-default button in a dialog is also clicked by Return, which already runs the query
    // through the name field.
    m_btnQuery->setAutoDefault(false);
    connect(m_btnQuery, &QPushButton::clicked, this, [this] { OnQuery(); });
    m_chkCentre = new QCheckBox(Q("居中"), this);
    m_chkCentre->setObjectName(ControlName(IDC_CENTRE));
    m_chkCentre->setToolTip(Q("所选边界居中显示"));
    connect(m_chkCentre, &QCheckBox::clicked, this, [this] { OnCentreClicked(); });
    m_chkClear = new QCheckBox(Q("清除历史"), this);
    m_chkClear->setObjectName(ControlName(IDC_CLEAR));
    m_chkClear->setToolTip(Q("清除别的边界,只显示所选边界"));
    connect(m_chkClear, &QCheckBox::clicked, this, [this] { OnClearClicked(); });
    m_cmbSource = new QComboBox(this);
    m_cmbSource->setObjectName(ControlName(IDC_SOURCE));
    // The position in this list is the value of m_nSource, and that number is what the registry
    // file keeps. Reordering the entries would change the meaning of a saved choice.
    for (const char* source : {"default", "省", "市", "县"})
        m_cmbSource->addItem(Q(source));
    // activated, like clicked on the check boxes, is emitted for user actions only, so
    // UpdateData(FALSE) can set the controls without writing the settings back.
    connect(m_cmbSource, qOverload<int>(&QComboBox::activated), this, [this] { OnSourceChanged(); });

    m_treePoly = new CTreePlyAdmin(this, this, cacheFolder);
    m_lstRegion = new CListPolyRegion(this, this);
    // Two rows of controls lie above the tree: 2 + 2 * (22 + 2) puts its top at 50.
    m_nTreeTop = kMargin + 2 * (kRowHeight + kMargin);
    resize(200, 400);
    m_treePoly->setGeometry(0, m_nTreeTop, width(), kTreeHeight);
    UpdateData(FALSE);
}

CDlgSidepanePolyAdmin::~CDlgSidepanePolyAdmin()
{
    // The controls go after this part of the page: none may call it then.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    if (m_nTimer)
        killTimer(m_nTimer);
    // Set before the joins: the running requests test it through their stop condition, and a
    // worker that sees it posts no answer. The joins must finish before the members go, because
    // the threads read them through this.
    m_bQuit = true;
    for (auto& worker : m_workers)
        if (worker->thread.joinable())
            worker->thread.join();
    // The override cursor belongs to the whole application and would outlive the page.
    SetWaitCursor(false);
    m_pHtml.reset();
    m_pOffline.reset();
}

BOOL CDlgSidepanePolyAdmin::OnInitDialog()
{
    CreateScriptWindow();
    m_nTreeTop = m_treePoly->geometry().top();
    m_lstRegion->Refill();
    return TRUE;
}

void CDlgSidepanePolyAdmin::CreateScriptWindow()
{
    // A frame that runs without script windows (tests of the program) gets
    // none here either.
    if (auto* frame = dynamic_cast<CMainFrame*>(window()); frame && !frame->m_bScriptWindow)
        return;
    // Where no script window can be had, m_pHtml stays null; QueryPolygon then returns 0 and no
    // polling starts.
    m_pHtml.reset(WebParts() ? WebParts()->NewScriptWindow() : nullptr);
    if (!m_pHtml)
        return;
    m_pHtml->SetName("boundary");
    if (!m_pHtml->Create(2))
        m_pHtml.reset();
}

CPDView* CDlgSidepanePolyAdmin::Map() { return dynamic_cast<CPDView*>(the2dMap); }

void CDlgSidepanePolyAdmin::UpdateData(BOOL save)
{
    if (save) {
        m_strName = C(m_edtName->text());
        m_bCentre = m_chkCentre->isChecked() ? 1 : 0;
        m_bClear = m_chkClear->isChecked() ? 1 : 0;
        m_nSource = m_cmbSource->currentIndex();
        return;
    }
    m_edtName->setText(Q(m_strName));
    m_chkCentre->setChecked(m_bCentre != 0);
    m_chkClear->setChecked(m_bClear != 0);
    // A source outside the list, for instance from an old setting, shows as no selection.
    m_cmbSource->setCurrentIndex(m_nSource >= 0 && m_nSource < m_cmbSource->count() ? m_nSource : -1);
}

void CDlgSidepanePolyAdmin::OnCentreClicked()
{
    UpdateData(TRUE);
    if (theRegFile)
        theRegFile->SetBool(CENTRE_KEY, m_bCentre);
}

void CDlgSidepanePolyAdmin::OnClearClicked()
{
    UpdateData(TRUE);
    if (theRegFile)
        theRegFile->SetBool(CLEAR_KEY, m_bClear);
}

void CDlgSidepanePolyAdmin::OnSourceChanged()
{
    UpdateData(TRUE);
    if (theRegFile)
        theRegFile->SetLong(SOURCE_KEY, m_nSource);
}

// ------------------------------------------------------------ the query

void CDlgSidepanePolyAdmin::OnQuery()
{
    // 1.
    UpdateData(TRUE);
    // Tested before the serial changes, so pressing the button with no name leaves a running query
    // alone.
    if (m_strName.IsEmpty() || m_strName == HINT)
        return;
    // 3. A newer query: answers still awaited are dropped.
    ++m_nSerial;
    // Only the script way sets this. With 0 the timer is stopped below, so a web query also ends
    // the polling for an earlier script query.
    int started = 0;
    if (m_nSource == CPolyQueryReply::SOURCE_SCRIPT) {
        // The web query that switched the wait cursor on is now outdated, and its answer returns
        // early without switching it off.
        SetWaitCursor(false);
        started = QueryPolygon(m_strName);
    } else if (m_nSource >= CPolyQueryReply::SOURCE_PROVINCE && m_nSource <= CPolyQueryReply::SOURCE_COUNTY) {
        StartArcgisQuery();
    } else {
        SetWaitCursor(false);
    }
    // 4.
    if (started) {
        if (!m_nTimer)
            m_nTimer = startTimer(POLL_MS);
    } else if (m_nTimer) {
        killTimer(m_nTimer);
        m_nTimer = 0;
    }
}

int CDlgSidepanePolyAdmin::QueryPolygon(const char* name)
{
    // Without a web service the boundary library answers.
    m_bOfflineQuery = !theServices || theServices->GetValue(SCRIPT_SERVICE_KEY).IsEmpty();
    if (m_bOfflineQuery)
        return m_pOffline->QueryPolygon(name);
    return m_pHtml ? m_pHtml->QueryPolygon(name) : 0;
}

int CDlgSidepanePolyAdmin::QueryPolygonResult(CString& result)
{
    if (m_bOfflineQuery)
        return m_pOffline->QueryPolygonResult(result);
    return m_pHtml ? m_pHtml->QueryPolygonResult(result) : 0;
}

void CDlgSidepanePolyAdmin::timerEvent(QTimerEvent* event)
{
    if (m_nTimer && event->timerId() == m_nTimer)
        OnPoll();
    else
        CDialogEx::timerEvent(event);
}

void CDlgSidepanePolyAdmin::OnPoll()
{
    // The timer keeps running and the result is left unfetched, so the answer is picked up on the
    // first tick after editing ends.
    if (m_nEditing)
        return;
    CString text;
    if (QueryPolygonResult(text) == 0)
        return;
    if (m_nTimer) {
        killTimer(m_nTimer);
        m_nTimer = 0;
    }
    std::vector<CDIPolygon> polygons;
    CPolyQueryReply::ParseScriptReply(text, m_strName, polygons);
    HandToMap(polygons);
}

void CDlgSidepanePolyAdmin::HandToMap(std::vector<CDIPolygon>& polygons)
{
    // A query that found nothing leaves the map as it is, even when clearing is ticked.
    if (polygons.empty())
        return;
    if (CPDView* map = Map())
        map->SetBoundaryPolygons(polygons, m_bClear, m_bCentre);
    polygons.clear();
    polygons.shrink_to_fit();
}

void CDlgSidepanePolyAdmin::StartArcgisQuery()
{
    const CString base = theServices ? theServices->GetValue(ARCGIS_SERVICE_KEY) : CString();
    if (base.IsEmpty()) {
        SetWaitCursor(false);
        AfxMessageBox(NO_ARCGIS_SERVICE, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const CString url = CPolyQueryReply::ArcgisQueryUrl(base, m_nSource, m_strName);
    // Workers whose request ended are joined here.
    std::erase_if(m_workers, [](std::unique_ptr<ARCGIS_WORKER>& worker) {
        // done is the last thing a worker sets, so the join hardly waits; threads still busy stay
        // in the list.
        if (!worker->done)
            return false;
        worker->thread.join();
        return true;
    });
    SetWaitCursor(true);
    const int serial = m_nSerial;
    auto worker = std::make_unique<ARCGIS_WORKER>();
    // The thread keeps this pointer. It stays valid when m_workers grows, because the vector moves
    // the unique_ptr and not the worker itself.
    ARCGIS_WORKER* self = worker.get();
    worker->thread = std::thread([this, self, serial, url, name = m_strName] {
        pthread_setname_np(pthread_self(), ARCGIS_THREAD);
        std::vector<char> buffer(CPolyQueryReply::ARCGIS_BUFFER);
        const int bytes = GetWebDataUntil(url, buffer.data(), int(buffer.size()),
                                          [this, serial] { return m_bQuit || m_nSerial != serial; });
        // A failed request still posts an empty reply, since OnArcgisAnswer is what switches the
        // wait cursor off.
        if (!m_bQuit && m_nSerial == serial) {
            std::string reply = bytes > 0 ? std::string(buffer.data(), size_t(bytes)) : std::string();
            QMetaObject::invokeMethod(
                this, [this, serial, reply = std::move(reply), name] { OnArcgisAnswer(serial, reply, name); },
                Qt::QueuedConnection);
        }
        self->done = true;
    });
    m_workers.push_back(std::move(worker));
}

void CDlgSidepanePolyAdmin::OnArcgisAnswer(int serial, const std::string& reply, const CString& name)
{
    // The worker's own test is not enough, as a new query can start while the call waits in the
    // event queue. If reply 4 arrives when m_nSerial is 5, it is dropped and the cursor is left to
    // query 5.
    if (serial != m_nSerial)
        return;
    if (m_nEditing) {
        m_held.push_back(HELD_ANSWER{serial, reply, name});
        return;
    }
    std::vector<CDIPolygon> polygons;
    CPolyQueryReply::ParseArcgisReply(reply.data(), reply.size(), name, polygons);
    HandToMap(polygons);
    SetWaitCursor(false);
}

void CDlgSidepanePolyAdmin::EndPolygonEdit()
{
    if (m_nEditing > 0)
        --m_nEditing;
    if (m_nEditing)
        return;
    // Swapped out first because OnArcgisAnswer may add to m_held again. Each answer's serial is
    // tested anew, so those overtaken during the edit are dropped.
    std::vector<HELD_ANSWER> held;
    held.swap(m_held);
    for (const HELD_ANSWER& answer : held)
        OnArcgisAnswer(answer.serial, answer.reply, answer.name);
}

void CDlgSidepanePolyAdmin::SetWaitCursor(bool on)
{
    // Qt stacks override cursors; the flag keeps one set matched by one restore however often this
    // is called.
    if (on == m_bWaitCursor)
        return;
    m_bWaitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ------------------------------------------------------------ the stored groups

void CDlgSidepanePolyAdmin::KeepRegions(std::vector<CDIPolygon>& polygons)
{
    // Puts the name of the last query back in the edit field, replacing anything typed since. With
    // a tree item selected the user chooses: yes adds a group, no replaces, cancel stores nothing.
    UpdateData(FALSE);
    if (m_treePoly->GetSelectedItem()) {
        const int answer = AfxMessageBox(KEEP_QUESTION, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDYES)
            m_treePoly->AddGroup(m_strName, polygons);
        else if (answer == IDNO)
            m_treePoly->ReplaceGroup(&polygons);
        return;
    }
    m_treePoly->AddGroup(m_strName, polygons);
}

bool CDlgSidepanePolyAdmin::event(QEvent* event)
{
    if (const CWindowMessageEvent* message = AsWindowMessage(event)) {
        if (message->m_message == WM_USER + 4) {
            m_lstRegion->Refill();
            return true;
        }
    }
    return CDialogEx::event(event);
}

// ------------------------------------------------------------ layout and splitter

void CDlgSidepanePolyAdmin::resizeEvent(QResizeEvent* event)
{
    CDialogEx::resizeEvent(event);
    const int w = width();
    m_edtName->setGeometry(kMargin, kMargin, std::max(10, w - 3 * kMargin - kQueryWidth), kRowHeight);
    m_btnQuery->setGeometry(w - kMargin - kQueryWidth, kMargin, kQueryWidth, kRowHeight);
    const int row = kMargin + kRowHeight + kMargin;
    m_chkCentre->setGeometry(kMargin, row, 52, kRowHeight);
    m_chkClear->setGeometry(kMargin + 54, row, 80, kRowHeight);
    m_cmbSource->setGeometry(kMargin + 136, row, std::max(40, w - kMargin - 136 - kMargin), kRowHeight);
    // The tree keeps its height; the list takes the rest.
    const int treeHeight = m_treePoly->height();
    m_treePoly->setGeometry(0, m_nTreeTop, w, treeHeight);
    // The same total gap that PlaceSplitter leaves, so resizing does not shift the split. A tree
    // of height 160 at top 50 puts the list at 210 plus the two gaps.
    const int listTop = m_nTreeTop + treeHeight + 2 * SPLIT_GAP;
    m_lstRegion->setGeometry(0, listTop, w, std::max(0, height() - listTop));
}

void CDlgSidepanePolyAdmin::PlaceSplitter(int y)
{
    if (y <= m_nTreeTop || y >= height() - SPLIT_BOTTOM_MARGIN)
        return;
    m_treePoly->setGeometry(0, m_nTreeTop, width(), y - m_nTreeTop - SPLIT_GAP);
    m_lstRegion->setGeometry(0, y + SPLIT_GAP, width(), height() - y - SPLIT_GAP);
}

bool CDlgSidepanePolyAdmin::IsOverSplitter(const QPoint& point) const
{
    // QRect::bottom is the last row inside the tree (209 for top 50 and height 160), so the strip
    // includes one edge row of each neighbour.
    return point.y() >= m_treePoly->geometry().bottom() && point.y() <= m_lstRegion->geometry().top();
}

void CDlgSidepanePolyAdmin::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && IsOverSplitter(event->position().toPoint())) {
        m_bSplitting = true;
        return;
    }
    CDialogEx::mousePressEvent(event);
}

void CDlgSidepanePolyAdmin::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // The button is tested as well, so a drag whose release never arrived does not follow the bare
    // mouse.
    if (m_bSplitting && (event->buttons() & Qt::LeftButton)) {
        PlaceSplitter(point.y());
        return;
    }
    if (IsOverSplitter(point))
        setCursor(theRes ? theRes->m_hCursor115 : QCursor(Qt::SplitVCursor));
    else
        unsetCursor();
    CDialogEx::mouseMoveEvent(event);
}

void CDlgSidepanePolyAdmin::mouseReleaseEvent(QMouseEvent* event)
{
    m_bSplitting = false;
    CDialogEx::mouseReleaseEvent(event);
}
