// The frame's commands and messages: full screen, snapshots, recording,
// hiding on the hot keys, dropped files, help, the contact text and the GPS
// receiver's notice.

#include "app/shell/MainFrame.h"

#include "app/shell/GlobalHotKeys.h"
#include "app/shell/PDView.h"

#include "basekit/AppHelp.h"
#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/JChildBar.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/ScreenGrab.h"
#include "basekit/Trace.h"
#include "basekit/WorkCmd.h"
#include "opt/ColorToolBar.h"
#include "opt/Option.h"
#include "paintkit/Gdiplus.h"
#include "planview/ChildView.h"
#include "satfix/ComGPS.h"
#include "transfile/DlgKmz.h"
#include "webfetch/NetStatusBar.h"
#include "webfetch/Proxy.h"
#include "win/MessageBox.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <cstring>

namespace {

void OpenWithDesktop(const CString& path)
{
    // The file URL is built from a local path, so the space in a capture's time stamp and
    // non-ASCII folder names are escaped properly.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path.GetString())));
}

// Empty without options. GetCapturePath and StopRecording append the folder name directly, so the
// cache path has to end with its separator.
CString CacheFolder()
{
    return theOption ? theOption->m_strCachePath : CString();
}

} // namespace

int CMainFrame::GetHotKeyCount() const
{
    return m_pHotKeys ? m_pHotKeys->GetCount() : 0;
}

bool CMainFrame::HasGlobalHotKeys() const
{
    // Also false when no hot key object exists; OnHotKey then minimises the frame rather than
    // hiding it.
    return m_pHotKeys && m_pHotKeys->IsGlobal();
}

// Serves two kinds of call: with ui it only reports the command's state, without ui it runs the
// command. FALSE leaves the id to the next target of the routing.
BOOL CMainFrame::OnFrameCommand(UINT id, CCmdUI* ui)
{
    switch (id) {
    case ID_FULL_SCREEN:
        if (ui)
            ui->Enable(!(theActiveView && theActiveView->GetViewType() == VIEW_GEAPP));
        else
            OnFullScreen();
        return TRUE;
    case ID_PROXY_SETTINGS:
        if (!ui)
            theProxy.OptionSet(this);
        return TRUE;
    case ID_HELP_FINDER:
    case ID_HELP_INDEX:
    case ID_HELP:
        // Without the program's help these are nobody's commands.
        if (!HasAppHelp())
            return FALSE;
        if (!ui)
            AppWinHelp(HELP_INDEX_TOPIC);
        return TRUE;
    case ID_CONTEXT_HELP:
        if (!HasAppHelp())
            return FALSE;
        if (ui)
            ui->SetCheck(m_bContextHelp);
        else
            OnContextHelp();
        return TRUE;
    default:
        return FALSE;
    }
}

// ---- full screen ----

void CMainFrame::OnFullScreen()
{
    if (m_bFullScreen)
        LeaveFullScreen();
    else
        EnterFullScreen();
}

// Notes what is shown before hiding it, so that LeaveFullScreen can put it back. Flags 0 to 2 are
// the side, attribute and status bars and flag 3 + i is tool bar i: with five tool bars there are
// eight flags, and tool bar 2 has flag 5.
void CMainFrame::EnterFullScreen()
{
    m_bFullScreen = true;
    menuBar()->hide();
    // The window state and normal geometry must be read before showFullScreen() changes the state.
    m_bWasMaximized = isMaximized();
    m_rcWindowed = normalGeometry();
    m_vecFullScreenFlags.assign(3 + m_vecToolBars.size(), 0);
    QWidget* bars[3] = {theLeftBar, m_pAttrBar, statusBar()};
    for (size_t i = 0; i < 3; ++i)
        if (bars[i]) {
            // isHidden() tells whether the bar itself was hidden; isVisible() would also be false
            // whenever the frame is not on screen.
            m_vecFullScreenFlags[i] = !bars[i]->isHidden();
            bars[i]->hide();
        }
    for (size_t i = 0; i < m_vecToolBars.size(); ++i) {
        m_vecFullScreenFlags[3 + i] = !m_vecToolBars[i]->isHidden();
        m_vecToolBars[i]->hide();
    }
    // No flag is kept for this bar: on leaving, OnViewSwitched decides from the view active by
    // then.
    if (m_p3dBar)
        m_p3dBar->hide();
    showFullScreen();
}

void CMainFrame::LeaveFullScreen()
{
    m_bFullScreen = false;
    // The first leave builds the menu afresh, as at creation.
    if (!m_bMenuKept) {
        RebuildMenu();
        m_bMenuKept = true;
    }
    menuBar()->show();
    // A bar that went meanwhile (the side bar without pages) is skipped.
    QWidget* bars[3] = {theLeftBar, m_pAttrBar, statusBar()};
    // The pointers are fetched anew and the flags are bounds-checked, so a bar gone or added since
    // entering does no harm to the indexing.
    for (size_t i = 0; i < 3 && i < m_vecFullScreenFlags.size(); ++i)
        if (bars[i] && m_vecFullScreenFlags[i])
            bars[i]->show();
    for (size_t i = 0; i < m_vecToolBars.size() && 3 + i < m_vecFullScreenFlags.size(); ++i)
        if (m_vecFullScreenFlags[3 + i])
            m_vecToolBars[i]->show();
    OnViewSwitched();
    if (m_bWasMaximized) {
        showMaximized();
    } else {
        showNormal();
        // An invalid rectangle means no windowed geometry was known; showNormal() then settles the
        // place alone.
        if (m_rcWindowed.isValid())
            setGeometry(m_rcWindowed);
    }
    update();
    UpdateCommandUI();
}

// ---- hot keys ----

void CMainFrame::OnHotKey(const char* atom)
{
    // Atoms are compared by content, not by pointer; an unknown one does nothing.
    if (std::strcmp(atom, HOTKEY_SNAP) == 0) {
        OnSnapshot();
    } else if (std::strcmp(atom, HOTKEY_AVIR) == 0) {
        OnRecord();
    } else if (std::strcmp(atom, HOTKEY_HIDE) == 0) {
        if (!HasGlobalHotKeys()) {
            // Hidden, the window would get no key to come back by.
            if (isMinimized())
                setWindowState(windowState() & ~Qt::WindowMinimized);
            else
                showMinimized();
        } else if (isVisible()) {
            // Hiding fully is possible here because a global hot key still arrives, and the same
            // key then takes the branch below.
            hide();
        } else {
            show();
            // show() alone may leave the window behind others and without the focus.
            raise();
            activateWindow();
        }
    }
}

// ---- snapshots and recording ----

CString CMainFrame::GetCapturePath(const char* cacheFolder, const char* folder, const QDateTime& when, const char* ext)
{
    CString path;
    // Cache folder "/c/", folder "snap" and extension "png" give "/c/snap/<time>.png". The time
    // has hyphens since colons are not allowed in Windows file names, and it is exact to the
    // second, so two captures within one second get the same name.
    path.Format("%s%s/%s.%s", cacheFolder, folder, when.toString("yy-MM-dd HH-mm-ss").toUtf8().constData(), ext);
    return path;
}

const char* CMainFrame::GetSnapshotExt(int format)
{
    static const char* const kExts[] = {"jpg", "png", "bmp", "tif", "gif"};
    // 3 gives "tif"; -1 and 5 both fall back to "jpg". The size is cast to int to keep the
    // comparison signed.
    return format >= 0 && format < int(std::size(kExts)) ? kExts[format] : kExts[0];
}

// Every failing step leaves its text in error, and that text alone decides the outcome at the end:
// a new step has to set it too. Without options the result is FALSE with no message. The out path
// is set only on success.
BOOL CMainFrame::OnSnapshot(CString* out)
{
    if (!theOption)
        return FALSE;
    const COption::SNAPSHOT& option = theOption->m_Snapshot;
    QWidget* source = this;
    if (!option.m_bWholeWindow && theActiveView && theActiveView->GetWnd())
        source = theActiveView->GetWnd();
    // The same rectangle serves the grab and DrawCursor, which needs it to place the pointer
    // within the picture.
    const QRect rect = GetScreenRect(source);
    QImage copy = GrabScreenRect(source, rect);
    CString error;
    const CString path = GetCapturePath(CacheFolder(), "snap", QDateTime::currentDateTime(),
                                        GetSnapshotExt(option.m_nFormat));
    if (copy.isNull()) {
        error = "无法复制屏幕";
    } else {
        CURSOR_IMAGE cursor;
        if (option.m_bCursor && GetCursorImage(cursor))
            DrawCursor(copy, rect, cursor);
        CLSID clsid{};
        Gdiplus::Bitmap bitmap(copy);
        // The picture is encoded in memory first, so a failed encoding creates neither folder nor
        // file. The encoder is looked up by the path's extension, which keeps name and content in
        // step.
        std::vector<BYTE> bytes;
        if (!CGdiplus::GetImageCLSID(GetFileExt(path), clsid)) {
            error = "没有这种图片格式的编码器";
        } else {
            CGdiplus::AddTag(&bitmap);
            if (bitmap.Save(bytes, &clsid) != Gdiplus::Ok || bytes.empty())
                error = "图片编码失败";
            else if (!CreatePath(path))
                error.Format("无法创建文件夹 %s", path.Left(path.ReverseFind('/') + 1).GetString());
            else
                FileBufferWriteAtomic(path, bytes.data(), bytes.size(), &error);
        }
    }
    if (!error.IsEmpty()) {
        CString text;
        text.Format(SNAPSHOT_FAILED, error.GetString());
        AfxTraceTime("snapshot %s: %s", path.GetString(), error.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    if (out)
        *out = path;
    OpenWithDesktop(path);
    return TRUE;
}

// A non-null m_pRecorder means a recording is running, which makes the command a toggle.
void CMainFrame::OnRecord()
{
    if (m_pRecorder) {
        StopRecording();
        return;
    }
    if (!theOption)
        return;
    const COption::SNAPSHOT& option = theOption->m_Snapshot;
    QWidget* source = this;
    if (!option.m_bWholeWindow && theActiveView && theActiveView->GetWnd())
        source = theActiveView->GetWnd();
    // Format 1 records "wmv", any other value "avi"; both go to the "avi" folder.
    const CString path = GetCapturePath(CacheFolder(), "avi", QDateTime::currentDateTime(),
                                        option.m_nVideoFormat == 1 ? "wmv" : "avi");
    // Held locally until it has opened: on failure it is destroyed here, m_pRecorder stays null
    // and the next call starts afresh.
    auto recorder = std::make_unique<CWorkCmd>("AviCmd");
    CString error;
    // The folder must exist before the recorder opens its file. A frame rate of 0 or less is
    // raised to 1.
    if (!CreatePath(path))
        error.Format("无法创建文件夹 %s", path.Left(path.ReverseFind('/') + 1).GetString());
    else if (!recorder->LibAviOpen(path, source, std::max(1, option.m_nFrameRate)))
        error = recorder->GetError();
    if (!error.IsEmpty()) {
        CString text;
        text.Format(RECORDING_FAILED, error.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return;
    }
    m_pRecorder = std::move(recorder);
}

// Needs a running recorder; OnRecord checks for it.
void CMainFrame::StopRecording()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pRecorder->LibImageClose(0);
    const BOOL ok = m_pRecorder->Close(0);
    // The error text is copied before reset() destroys the recorder that holds it.
    const CString error = m_pRecorder->GetError();
    m_pRecorder.reset();
    // Restored before the message box, which would otherwise show under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        CString text;
        text.Format(RECORDING_FAILED, error.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    }
    OpenWithDesktop(CacheFolder() + "avi");
}

// ---- import ----

void CMainFrame::OpenImport(int row, const char* path)
{
    if (!m_pDlgKmz)
        m_pDlgKmz = new CDlgKmz(this);
    m_pDlgKmz->OpenKmz(row, path);
}

void CMainFrame::OnDropFiles(const QStringList& files)
{
    // Only the first file of a drop counts.
    if (files.isEmpty() || files.first().isEmpty())
        return;
    const CString path(files.first().toUtf8().toStdString());
    // The extension selects the import row; a negative row means no importer takes the file.
    const int row = CDlgKmz::GetFilter(GetFileExt(path).GetString());
    if (row < 0) {
        AfxMessageBox(UNSUPPORTED_FILE, MB_OK);
        return;
    }
    OpenImport(row, path);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Without accepting here Qt would send no drop. Any URL passes; the file type is checked only
    // after the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    // A non-local URL becomes an empty string and keeps its place. If a web link comes first and a
    // local file second, OnDropFiles sees the empty first entry and imports nothing.
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        files << (url.isLocalFile() ? url.toLocalFile() : QString());
    event->acceptProposedAction();
    // The drop ends first: the import asks with a dialog of its own.
    QTimer::singleShot(0, this, [this, files] { OnDropFiles(files); });
}

// ---- help ----

BOOL CMainFrame::OpenContextHelp(const QWidget* widget)
{
    const UINT id = GetContextHelpId(widget);
    return id != 0 && AppWinHelp(id, HELP_CONTEXT_COMMAND);
}

void CMainFrame::OnContextHelp()
{
    // Override cursors stack in Qt: a second one would outlast the single restore done by the
    // click.
    if (m_bContextHelp)
        return;
    m_bContextHelp = true;
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
}

// Returning true consumes the event, so the clicked control does not act on it. Other events pass
// through and the mode stays on.
bool CMainFrame::OnContextHelpClick(QObject* target, QEvent* event)
{
    const bool escape = event->type() == QEvent::KeyPress &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (!escape && event->type() != QEvent::MouseButtonPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(target);
    // Qt may deliver a press to the native window object before the widget; that one is let
    // through and the mode waits for the widget.
    if (!widget)
        return false;
    m_bContextHelp = false;
    QApplication::restoreOverrideCursor();
    if (escape)
        return true;
    // The 2D map names the part of it that was clicked.
    if (auto* map = dynamic_cast<CPDView*>(widget)) {
        // Escape has already returned, so the event can only be a mouse press here and the cast
        // holds.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        AppWinHelp(map->HelpHitTest(CPoint(at.x(), at.y())));
        return true;
    }
    // A window without its own help gets the program's.
    if (!OpenContextHelp(widget))
        AppWinHelp(HELP_INDEX_TOPIC);
    return true;
}

// ---- the window ----

void CMainFrame::CreateContactText()
{
    m_pContact = new QLabel(menuBar());
    m_pContact->setObjectName("contactText");
    m_pContact->setTextFormat(Qt::RichText);
    // Both texts are escaped, so a character such as "<" in them is shown and not read as markup.
    m_pContact->setText(QString("<span style=\"color:#ff0000\">%1</span><span style=\"color:#0000ff\">%2</span>")
                            .arg(QString::fromUtf8(CONTACT_TEXT_RED).toHtmlEscaped(),
                                 QString::fromUtf8(CONTACT_TEXT_BLUE).toHtmlEscaped()));
    m_pContact->setAttribute(Qt::WA_TranslucentBackground);
    m_pContact->setContentsMargins(0, 0, 6, 0);
    menuBar()->setCornerWidget(m_pContact, Qt::TopRightCorner);
    // Sets the first state; resizeEvent keeps it up to date. A width of 780 hides the text, 781
    // shows it.
    m_pContact->setVisible(width() > CONTACT_MIN_WIDTH);
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // A resize can arrive before the label has been created.
    if (m_pContact)
        m_pContact->setVisible(width() > CONTACT_MIN_WIDTH);
}

bool CMainFrame::event(QEvent* event)
{
    if (const CWindowMessageEvent* message = AsWindowMessage(event)) {
        // The GPS notice is consumed here, after the status bar and the active view, whichever
        // exist, have been told. Other window messages go on to QMainWindow.
        if (message->m_message == CComGPS::WM_GPS_DATA) {
            if (theStatusBar)
                theStatusBar->RefreshGps();
            if (theActiveView)
                theActiveView->SetGpsData();
            return true;
        }
    }
    return QMainWindow::event(event);
}
