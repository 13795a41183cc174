/*
 * Edits one longitude/latitude rectangle, with m_lt as west/north and m_br as east/south. Typing,
 * pasting, opening a file and picking with the mouse all end in OnChangeCoord(), which reads the
 * fields back into the members, clamps them and hands an ordered copy to the view. Because it
 * reads the fields, code that sets m_lt and m_br has to call ShowCorners() before it. OnBound()
 * starts a pick and eventFilter() carries it from press to release. OnDestroy() withdraws the
 * rectangle from the view, called from done() and from the destructor.
 */
#include "planview/DlgBound.h"

#include "assetlib/ResMgr.h"
#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Tracker.h"
#include "geodex/Coordinate.h"
#include "geodex/DataExchange.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "planview/DialogControls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>

using namespace planview_dlg;

namespace {

// The float literals are widened to double, so these differ from the doubles 36.48, 120.8 and
// 36.04 in the far digits.
const CVec2Temp<double> DEFAULT_LT(120.0, double(36.48f));
const CVec2Temp<double> DEFAULT_BR(double(120.8f), double(36.04f));

// One asker shared by every CDlgBound, constructed at the first call.
CDlgBound::FileAsker& FileAskerSlot()
{
    static CDlgBound::FileAsker asker;
    return asker;
}

// An asker that has been set replaces the file dialog entirely. Otherwise the chosen path comes
// back as UTF-8.
CString AskBoundFile(bool save, QWidget* parent)
{
    if (FileAskerSlot())
        return FileAskerSlot()(save);
    QFileDialog dlg(parent);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("kbd"));
    dlg.setNameFilter(QStringLiteral("MERV 范围文件 (*.kbd)"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return CString();
    return CString(dlg.selectedFiles().first().toUtf8().constData());
}

// atof at the text: leading white space, then as much of a number as there is.
double AtoF(const char* text) { return ParseDoubleC(text); }

} // namespace

CString BoundToText(const CVec2Temp<double>& lt, const CVec2Temp<double>& br)
{
    return FloatToString(lt.x) + "," + FloatToString(lt.y) + "," + FloatToString(br.x) + "," + FloatToString(br.y);
}

bool BoundFromText(const char* text, CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    if (!text || !*text)
        return false;
    // The numbers are collected here first, so that a missing comma leaves lt and br alone.
    // "120,36.5,121,36" gives lt (120, 36.5) and br (121, 36); "1,2,3" fails at i = 3, where no
    // third comma is found. Text after the fourth number is ignored.
    double v[4];
    const char* p = text;
    v[0] = AtoF(p);
    for (int i = 1; i < 4; ++i) {
        p = std::strchr(p, ',');
        if (!p)
            return false;
        ++p;
        v[i] = AtoF(p);
    }
    lt = CVec2Temp<double>(v[0], v[1]);
    br = CVec2Temp<double>(v[2], v[3]);
    return true;
}

void ClampBound(CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    // NaN fails both comparisons, so the negated test counts it as outside; v < -limit || v >
    // limit would let it through.
    auto outside = [](double v, double limit) { return !(v >= -limit && v <= limit); };
    // Each value goes to the edge of its own side, not to the nearest one: a west of 200 becomes
    // -180, not 180.
    if (outside(lt.x, 180))
        lt.x = -180;
    if (outside(br.x, 180))
        br.x = 180;
    if (outside(lt.y, 90))
        lt.y = 90;
    if (outside(br.y, 90))
        br.y = -90;
}

void OrderBound(CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    if (lt.x > br.x)
        std::swap(lt.x, br.x);
    if (lt.y < br.y)
        std::swap(lt.y, br.y);
}

CString BoundFileText(const CVec2Temp<double>& lt, const CVec2Temp<double>& br)
{
    return FloatToString(lt.x) + "\r\n" + FloatToString(lt.y) + "\r\n" + FloatToString(br.x) + "\r\n" +
           FloatToString(br.y);
}

BOOL WriteBoundFile(const char* path, const CVec2Temp<double>& lt, const CVec2Temp<double>& br)
{
    const CString text = BoundFileText(lt, br);
    return FileBufferWriteAtomic(path, text.GetString(), size_t(text.GetLength()));
}

void BoundFromFileText(const std::string& text, CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    std::istringstream in(text);
    // Gives the number on the next line that is not blank, or 0 at the end of the text. A CR left
    // by getline comes after the number and does not disturb it. "120\r\n\r\n36" gives lt (120,
    // 36) and br (0, 0).
    auto next = [&in]() {
        std::string line;
        while (std::getline(in, line)) {
            const size_t start = line.find_first_not_of(" \t\r\n\v\f");
            if (start != std::string::npos)
                return AtoF(line.c_str() + start);
        }
        return 0.0;
    };
    lt.x = next();
    lt.y = next();
    br.x = next();
    br.y = next();
}

// An empty file counts as read and gives four zeros, since file.bad() reports just a failure of
// the stream itself.
BOOL ReadBoundFile(const char* path, CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return FALSE;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return FALSE;
    BoundFromFileText(text.str(), lt, br);
    return TRUE;
}

// The previous asker is returned so that the caller can put it back later.
CDlgBound::FileAsker CDlgBound::SetFileAsker(FileAsker asker)
{
    FileAsker previous = std::move(FileAskerSlot());
    FileAskerSlot() = std::move(asker);
    return previous;
}

// Builds the fields, the pick button, an empty m_body and the OK/Cancel row, in that order, so
// rows of a derived dialog land above the buttons. The fields are connected by textEdited, which
// Qt emits for the user's edits but not for setText(); ShowCorners() therefore does not set off
// OnChangeCoord().
CDlgBound::CDlgBound(UINT id, CChildView* view, QWidget* parent)
    : CDialogEx(id, parent), m_lt(DEFAULT_LT), m_br(DEFAULT_BR), m_pView(view)
{
    setProperty("helpId", HELP_ID);
    auto* top = new QVBoxLayout(this);
    m_corners = new QWidget(this);
    auto* form = new QFormLayout(m_corners);
    form->setContentsMargins(0, 0, 0, 0);
    const struct {
        UINT id;
        const char* label;
    } corners[] = {{IDC_WEST, "西经度"}, {IDC_NORTH, "北纬度"}, {IDC_EAST, "东经度"}, {IDC_SOUTH, "南纬度"}};
    for (const auto& c : corners) {
        QLineEdit* edit = MakeEdit(m_corners, c.id);
        form->addRow(Q(c.label), edit);
        // The south field takes part like the other three.
        connect(edit, &QLineEdit::textEdited, this, [this] { OnChangeCoord(); });
    }
    top->addWidget(m_corners);
    top->addWidget(MakeButton(this, this, IDC_BOUND, "框选区域"));
    m_body = new QVBoxLayout;
    top->addLayout(m_body);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    top->addWidget(m_buttons);
}

// Covers a dialog destroyed without done(). After done() the flag m_bBoundShown is already false
// and OnDestroy() does nothing.
CDlgBound::~CDlgBound()
{
    if (m_pick.IsPicking())
        EndPick();
    OnDestroy();
}

// The corners are kept under key + "-lt" and key + "-br", and a missing entry gives the default.
// Without theRegFile the corners stay as they are.
void CDlgBound::ReadProfile(const char* key)
{
    if (!theRegFile)
        return;
    m_lt = theRegFile->GetVec2Double(CString(key) + "-lt", DEFAULT_LT);
    m_br = theRegFile->GetVec2Double(CString(key) + "-br", DEFAULT_BR);
}

void CDlgBound::WriteProfile(const char* key)
{
    if (!theRegFile)
        return;
    theRegFile->SetVec2Double(CString(key) + "-lt", m_lt);
    theRegFile->SetVec2Double(CString(key) + "-br", m_br);
}

QLineEdit* CDlgBound::Corner(UINT id) const { return findChild<QLineEdit*>(ControlName(id)); }

BOOL CDlgBound::OnInitDialog()
{
    ShowCorners();
    // Without a view the corners are shown but cannot be typed in.
    if (!m_pView) {
        for (UINT id : {IDC_WEST, IDC_NORTH, IDC_EAST, IDC_SOUTH})
            Corner(id)->setEnabled(false);
        return TRUE;
    }
    ShowOnView();
    return TRUE;
}

// The limits passed are the whole range of double, so keeping to degrees is left to ClampBound().
// On false, corners read before the bad field may already be in m_lt and m_br.
bool CDlgBound::TakeCorners(bool report)
{
    geodex::CDataExchange dx(report);
    CVec2Temp<double> lt = m_lt, br = m_br;
    // Each field is written as soon as it is read, as the framework's exchange does.
    if (dx.Double(Corner(IDC_WEST), lt.x, -DBL_MAX, DBL_MAX))
        m_lt.x = lt.x;
    if (dx.Double(Corner(IDC_NORTH), lt.y, -DBL_MAX, DBL_MAX))
        m_lt.y = lt.y;
    if (dx.Double(Corner(IDC_EAST), br.x, -DBL_MAX, DBL_MAX))
        m_br.x = br.x;
    if (dx.Double(Corner(IDC_SOUTH), br.y, -DBL_MAX, DBL_MAX))
        m_br.y = br.y;
    return !dx.Failed();
}

void CDlgBound::ShowCorners()
{
    ShowDouble(Corner(IDC_WEST), m_lt.x);
    ShowDouble(Corner(IDC_NORTH), m_lt.y);
    ShowDouble(Corner(IDC_EAST), m_br.x);
    ShowDouble(Corner(IDC_SOUTH), m_br.y);
}

void CDlgBound::ShowOnView()
{
    if (!m_pView)
        return;
    // Copies are ordered, not the members: while the user is typing, west may pass east for a
    // moment, and swapping the members would move numbers between the fields.
    CVec2Temp<double> lt = m_lt, br = m_br;
    OrderBound(lt, br);
    m_pView->SetRegionBound(lt, br);
    m_bBoundShown = true;
}

// Runs at each keystroke, so a field that is not yet a number ends it without a message and the
// view keeps the last rectangle.
void CDlgBound::OnChangeCoord()
{
    if (!TakeCorners(false))
        return;
    const CVec2Temp<double> lt = m_lt, br = m_br;
    ClampBound(m_lt, m_br);
    // The fields are rewritten only if clamping changed something, as when an east of 200 becomes
    // 180. Rewriting them each time would reformat the text under the user's cursor.
    if (lt.x != m_lt.x || lt.y != m_lt.y || br.x != m_br.x || br.y != m_br.y)
        ShowCorners();
    ShowOnView();
}

// DBL_MAX corners stand in for the rectangle. The flag limits this to a region this dialog has
// shown, and to one time.
void CDlgBound::OnDestroy()
{
    if (m_pView && m_bBoundShown) {
        m_pView->SetRegionBound(CVec2Temp<double>(DBL_MAX, DBL_MAX), CVec2Temp<double>(DBL_MAX, DBL_MAX));
        m_bBoundShown = false;
    }
}

// A pick in progress is ended first, so that its rubber band and tracker do not outlive the
// dialog's run.
void CDlgBound::done(int result)
{
    if (m_pick.IsPicking())
        EndPick();
    m_pick.Done();
    OnDestroy();
    CDialogEx::done(result);
}

void CDlgBound::OnOK()
{
    if (!TakeCorners(true))
        return;
    // Clamping has to come before ordering, because it goes by side. West 200 and east 50 become
    // -180 and 50; ordered first, they would end as 50 and 180. After OK, west is at most east and
    // south at most north.
    ClampBound(m_lt, m_br);
    OrderBound(m_lt, m_br);
    ShowCorners();
    EndDialog(IDOK);
}

// Each action goes through the virtual OnCommand() with its id, so a derived dialog can handle or
// replace a command there.
QMenu* CDlgBound::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    auto add = [this, menu](UINT id, const char* text) {
        QAction* action = menu->addAction(Q(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(ID_EDIT_COPY, "复制");
    add(ID_EDIT_PASTE, "粘贴");
    menu->addSeparator();
    add(ID_FILE_OPEN, "打开");
    add(ID_FILE_SAVE, "保存");
    menu->addSeparator();
    add(ID_ALL_WORLD, "全球范围");
    return menu;
}

void CDlgBound::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is a child of the dialog and would stay until the dialog goes; the pointer deletes
    // it once exec() returns.
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    menu->exec(event->globalPos());
}

BOOL CDlgBound::OnCommand(UINT id)
{
    switch (id) {
    case ID_EDIT_COPY: OnEditCopy(); return TRUE;
    case ID_EDIT_PASTE: OnEditPaste(); return TRUE;
    case ID_FILE_SAVE: OnFileSave(); return TRUE;
    case ID_FILE_OPEN: OnFileOpen(); return TRUE;
    case IDC_BOUND: OnBound(); return TRUE;
    case ID_ALL_WORLD: OnAllWorld(); return TRUE;
    default: return CDialogEx::OnCommand(id);
    }
}

// The fields are read first, and nothing is copied if one of them is not a number.
void CDlgBound::OnEditCopy()
{
    if (!TakeCorners(true))
        return;
    CopyTextToClipboard(BoundToText(m_lt, m_br));
    AfxMessageBox("区域范围已复制到剪贴板");
}

void CDlgBound::OnEditPaste()
{
    const CString text = GetTextFromClipboard();
    if (text.IsEmpty() || !BoundFromText(text, m_lt, m_br))
        return;
    // OnChangeCoord() reads the fields, so they must show the pasted corners first; otherwise the
    // old text would overwrite them.
    ShowCorners();
    OnChangeCoord();
}

// Writes the corners as last taken from the fields, without reading the fields again.
void CDlgBound::OnFileSave()
{
    const CString path = AskBoundFile(true, this);
    if (path.IsEmpty())
        return;
    if (!WriteBoundFile(path, m_lt, m_br)) {
        CString text;
        text.Format("无法保存文件 %s", path.GetString());
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    }
}

void CDlgBound::OnFileOpen()
{
    const CString path = AskBoundFile(false, this);
    if (path.IsEmpty())
        return;
    // Read into locals, so a file that cannot be read leaves the current corners as they are.
    CVec2Temp<double> lt, br;
    if (!ReadBoundFile(path, lt, br)) {
        CString text;
        text.Format("无法打开文件 %s", path.GetString());
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        return;
    }
    m_lt = lt;
    m_br = br;
    ShowCorners();
    OnChangeCoord();
}

// North and south are 90 and -90 for the two earth views or when m_nCoordMap is 5, otherwise 85
// and -85. The corners are in range and in order already, so they go straight to ShowOnView().
void CDlgBound::OnAllWorld()
{
    const bool earthView = theActiveView && (theActiveView->GetViewType() == VIEW_GEPLUGIN ||
                                             theActiveView->GetViewType() == VIEW_GEAPP);
    const bool plate = the2dMap && the2dMap->m_nCoordMap == 5;
    const double north = earthView || plate ? 90 : 85;
    m_lt = CVec2Temp<double>(-180, north);
    m_br = CVec2Temp<double>(180, -north);
    ShowCorners();
    ShowOnView();
}

int CDlgBound::DoModal()
{
    return m_pick.RunModal();
}

// Starts the pick; the mouse events are then handled in eventFilter(). Without theRes a plain
// cross is the cursor.
void CDlgBound::OnBound()
{
    m_pick.Begin(theRes ? QCursor(theRes->m_hCursor113) : QCursor(Qt::CrossCursor));
}

// Also right when no drag has begun, as the band and the tracker are then null. A null m_tracker
// is how eventFilter() knows that no button has been pressed yet.
void CDlgBound::EndPick()
{
    m_pick.End();
    delete m_band;
    m_band = nullptr;
    m_tracker.reset();
}

// Outside a pick, and for events other than press, move and release, the base class decides.
// During a pick those three are consumed, so widgets under the mouse do not react to them.
bool CDlgBound::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_pick.IsPicking())
        return CDialogEx::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return CDialogEx::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The first delivery (to the window, or straight to a widget) is taken
    // and goes no farther.
    const QPoint global = mouse->globalPosition().toPoint();
    // Asked before EndPick() ends the picking state. When it is false, the branches that end the
    // pick show the dialog themselves.
    const bool resume = m_pick.Resume();
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton)
            return true;
        // widgetAt() can find nothing at the point; the widget the event was sent to then stands
        // in.
        QWidget* under = QApplication::widgetAt(global);
        if (!under && watched->isWidgetType())
            under = static_cast<QWidget*>(watched);
        // A left press anywhere but on the pick's window gives up the pick and leaves the corners
        // unchanged.
        if (under != m_pick.Wnd() || !m_pick.Wnd()) {
            EndPick();
            if (!resume)
                show();
            return true;
        }
        const QPoint local = m_pick.Wnd()->mapFromGlobal(global);
        m_tracker = std::make_unique<CTracker>();
        m_tracker->m_nHandleSize = 8;
        m_tracker->BeginTrack(CPoint(local.x(), local.y()), CTracker::hitNothing, TRUE);
        m_band = new QRubberBand(QRubberBand::Rectangle, m_pick.Wnd());
        m_band->setGeometry(QRect(local, QSize()));
        m_band->show();
        return true;
    }
    // Moves before the first press, or after the window has gone, are swallowed without effect.
    if (!m_tracker || !m_pick.Wnd())
        return true;
    const QPoint local = m_pick.Wnd()->mapFromGlobal(global);
    m_tracker->TrackTo(CPoint(local.x(), local.y()));
    // A drag up or to the left gives a right edge below the left one or a bottom above the top,
    // hence normalized().
    m_band->setGeometry(QRect(QPoint(m_tracker->m_rect.left, m_tracker->m_rect.top),
                              QPoint(m_tracker->m_rect.right, m_tracker->m_rect.bottom))
                            .normalized());
    if (type == QEvent::MouseButtonRelease) {
        m_tracker->EndTrack();
        CRect rect = m_tracker->m_rect;
        if (rect.left > rect.right)
            std::swap(rect.left, rect.right);
        if (rect.top > rect.bottom)
            std::swap(rect.top, rect.bottom);
        // A drag of 10 pixels in either direction is too small and 11 is enough. A smaller one
        // keeps the old corners, but the pick still ends.
        if (rect.Width() > MIN_PICK && rect.Height() > MIN_PICK && the2dMap) {
            CPoint tl(rect.left, rect.top), br(rect.right, rect.bottom);
            CVec3Temp<double> centre = the2dMap->m_vCenter;
            CSize size = the2dMap->m_szClient;
            // The top left point of the ordered rectangle gives west/north and the bottom right
            // gives east/south.
            GetCroodinateByPosition(m_lt, tl, centre, size, the2dMap->m_nCoordMap);
            GetCroodinateByPosition(m_br, br, centre, size, the2dMap->m_nCoordMap);
            ShowCorners();
            OnChangeCoord();
        }
        EndPick();
        if (!resume)
            show();
    }
    return true;
}
