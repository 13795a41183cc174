/*
 * Shows four panes, each a label whose text is built here from the values passed in. The
 * coordinate setters may be called from another thread and queue themselves to the bar's own;
 * download progress arrives as a posted message that event() hands to OnDownloadBlock. The GPS
 * pane changes only through SetGps or RefreshGps, which ask the device for its state. The text
 * getters read the labels back, so no second copy of the texts is kept.
 */
#include "webfetch/NetStatusBar.h"

#include "webfetch/ComPort.h"

#include "basekit/CoordText.h"
#include "opt/Option.h"
#include "win/WindowMessage.h"

#include <QLabel>
#include <QMainWindow>
#include <QThread>

CNetStatusBar* theStatusBar = nullptr;

namespace {

QLabel* NewPane(QStatusBar* bar, const char* name)
{
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    bar->addPermanentWidget(label);
    return label;
}

CString Text(const QLabel* label)
{
    return CString(label->text().toUtf8().toStdString());
}

void SetText(QLabel* label, const CString& text)
{
    label->setText(QString::fromUtf8(text.GetString()));
}

} // namespace

CNetStatusBar::CNetStatusBar()
{
    setObjectName("CNetStatusBar");
    // Added right to left: the mouse's coordinates end up last.
    m_pDownload = NewPane(this, "download");
    m_pGpsText = NewPane(this, "gps");
    m_pCenter = NewPane(this, "center");
    m_pMouse = NewPane(this, "mouse");
}

CNetStatusBar::~CNetStatusBar()
{
    // Another bar may have taken the global meanwhile; then it stays as it is.
    if (theStatusBar == this)
        theStatusBar = nullptr;
}

BOOL CNetStatusBar::Create(QMainWindow* frame)
{
    if (!frame)
        return FALSE;
    // The frame takes ownership of this bar and deletes the one it had.
    frame->setStatusBar(this);
    return TRUE;
}

int CNetStatusBar::CoordFormat()
{
    return theOption ? theOption->m_nCoordFormat : 0;
}

CString CNetStatusBar::FormatCoord(double longitude, double latitude, int format)
{
    CString text;
    // A format other than 1 falls back to decimal degrees.
    if (format == 1)
        text = FloatToString_DFM(longitude) + "," + FloatToString_DFM(latitude);
    else
        text.Format("%.6f,%.6f", longitude, latitude);
    return text;
}

void CNetStatusBar::SetMouseCoord(double longitude, double latitude, float metres)
{
    // Widgets may be touched only on their own thread. The values are copied into the queued call,
    // which then passes this test; Qt drops the call if the bar is destroyed first.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [=, this] { SetMouseCoord(longitude, latitude, metres); }, Qt::QueuedConnection);
        return;
    }
    const int format = CoordFormat();
    CString text = "鼠标:" + FormatCoord(longitude, latitude, format);
    if (format == 0)
        text += " 高程:" + FloatToString_Dem(metres) + "米";
    SetText(m_pMouse, text);
}

void CNetStatusBar::SetCenterCoord(double longitude, double latitude, int level)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [=, this] { SetCenterCoord(longitude, latitude, level); }, Qt::QueuedConnection);
        return;
    }
    CString text;
    // GetString() points into a temporary that lives until this statement ends, long enough for
    // Format.
    text.Format("中心:%s 级别:%d", FormatCoord(longitude, latitude, CoordFormat()).GetString(), level);
    SetText(m_pCenter, text);
}

void CNetStatusBar::SetGps(CComPort* gps)
{
    // Only the pointer is kept, so SetGps(nullptr) has to come before the device is destroyed, or
    // the next RefreshGps would call into freed memory.
    m_pGps = gps;
    RefreshGps();
}

void CNetStatusBar::RefreshGps()
{
    // Without a device the pane is empty, while a device in state 0 gets the "not connected" text.
    if (!m_pGps) {
        SetText(m_pGpsText, "");
        return;
    }
    CVec3Temp<double> position;
    switch (m_pGps->GetDeviceState(position)) {
    case 1:
        SetText(m_pGpsText, "GPS:搜索卫星...");
        break;
    case 2:
        SetText(m_pGpsText, "GPS:" + FormatCoord(position.x, position.y, CoordFormat()) + " " +
                                FloatToString_Dem(float(position.z)) + "米");
        break;
    default:
        SetText(m_pGpsText, "GPS:未连接");
        break;
    }
}

void CNetStatusBar::OnDownloadBlock(int bytes)
{
    const auto now = std::chrono::steady_clock::now();
    if (bytes <= 0) {
        m_nDownloaded = 0;
        SetText(m_pDownload, "下载出错");
        // Back to the zero time, which makes the next block count as a first one.
        m_lastBlock = {};
        return;
    }
    // With the 3000 ms limit, blocks at 0 s and 2 s add up, and one at 5.5 s starts again from
    // zero.
    if (m_lastBlock == std::chrono::steady_clock::time_point{} ||
        now - m_lastBlock > std::chrono::milliseconds(DOWNLOAD_IDLE_MS))
        m_nDownloaded = 0;
    m_lastBlock = now;
    m_nDownloaded += bytes;
    CString text;
    // 1,572,864 bytes show as 1.5MB and 1,536 as 1.5KB.
    if (m_nDownloaded >= 1024 * 1024)
        text.Format("下载:%.1fMB", double(m_nDownloaded) / (1024 * 1024));
    else
        text.Format("下载:%.1fKB", double(m_nDownloaded) / 1024);
    SetText(m_pDownload, text);
}

bool CNetStatusBar::event(QEvent* event)
{
    if (const CWindowMessageEvent* message = AsWindowMessage(event)) {
        if (message->m_message == WM_DOWNLOAD)
            OnDownloadBlock(int(message->m_wParam));
        // A window message ends here even when it is not WM_DOWNLOAD; other events go on to
        // QStatusBar.
        return true;
    }
    return QStatusBar::event(event);
}

CString CNetStatusBar::GetMouseText() const { return Text(m_pMouse); }
CString CNetStatusBar::GetCenterText() const { return Text(m_pCenter); }
CString CNetStatusBar::GetGpsText() const { return Text(m_pGpsText); }
CString CNetStatusBar::GetDownloadText() const { return Text(m_pDownload); }
