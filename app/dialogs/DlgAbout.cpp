/*
 * Builds the about box in code and gathers version, library and folder details into a text file.
 * The constructor reads the start setting and lays out the widgets, OnInitDialog fills in the
 * version and the check box, and OnOK stores the state of the box. Button clicks reach OnCommand
 * by control id, and the system information then runs from GetSystemInfo through WriteSystemInfo
 * to ShellOpenPath. The globals theRes, theOption and theRegFile are tested before use, so each of
 * them may be null here.
 */
#include "app/dialogs/DlgAbout.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppHelp.h"
#include "basekit/FileUtil.h"
#include "basekit/Resource.h"
#include "basekit/ShellOpen.h"
#include "basekit/StcHyperlink.h"
#include "opt/Option.h"
#include "opt/RegFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <curl/curl.h>
#include <gdal.h>
#include <proj.h>
#include <sqlite3.h>

namespace {

constexpr const char* NOTICE = "Orvanta 是一个桌面地图浏览与数据整理程序: 浏览多种来源的在线与离线地图, "
                               "绘制和管理图元, 导入导出常见的地理数据格式。";
constexpr const char* DISCLAIMER = "地图数据的版权属于各自的提供者, 请遵守其使用条款。"
                                   "本程序按原样提供, 不对使用结果承担任何责任。";
constexpr const char* SUPPORT = "使用说明见帮助 (F1)。";

CString FolderLine(const char* title, const CString& folder)
{
    CString line;
    const ULONGLONG free = GetDiskFreeSpaceA(folder);
    // The byte count is divided by 1048576 (1024 * 1024), so 1572864 free bytes print as 1.5 MB.
    line.Format("%s: %s (可用空间 %.1f MB)\n", title, folder.GetString(), double(free) / 1048576.0);
    return line;
}

} // namespace

CDlgAbout::CDlgAbout(bool atStart, QWidget* parent) : CDialogEx(IDD, parent), m_bAtStart(atStart)
{
    setWindowTitle(QString::fromUtf8(CAPTION));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    if (theRes)
        theRes->SetLogoIcon(this);
    const HICON logo = AfxLoadIcon(123);
    if (!logo.isNull())
        icon->setPixmap(logo.pixmap(32, 32));
    layout->addWidget(icon);
    auto* version = new QLabel(this);
    version->setObjectName(ControlName(IDC_VERSION));
    layout->addWidget(version);
    for (const char* text : {NOTICE, DISCLAIMER, SUPPORT}) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* link = new CStcHyperlink("Orvanta 帮助", this);
    link->SetDlgCtrlID(IDC_LINK);
    // The help path is joined without a separator, so m_strExePath must end with one. When
    // theOption is null the link is given no URL.
    if (theOption)
        link->SetURL(QUrl::fromLocalFile(QString::fromUtf8((theOption->m_strExePath + "help/10000.html").GetString()))
                         .toString()
                         .toUtf8()
                         .constData());
    layout->addWidget(link);
    m_check = new QCheckBox(QString::fromUtf8("启动显示"), this);
    m_check->setObjectName(ControlName(IDC_START_SHOW));
    layout->addWidget(m_check);
    auto* buttons = new QDialogButtonBox(this);
    m_sysInfo = buttons->addButton(QString::fromUtf8("系统信息"), QDialogButtonBox::ActionRole);
    m_sysInfo->setObjectName(ControlName(IDC_SYSINFO));
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(ControlName(IDOK));
    connect(m_sysInfo, &QPushButton::clicked, this, [this] { OnCommand(IDC_SYSINFO); });
    connect(ok, &QPushButton::clicked, this, [this] { OnCommand(IDOK); });
    layout->addWidget(buttons);
    // The default of 1 ticks the box when there is no stored setting or no theRegFile. The value
    // is held here until OnInitDialog applies it.
    m_bStartShow = theRegFile ? int(theRegFile->GetLong(START_KEY, 1)) : 1;
}

BOOL CDlgAbout::OnInitDialog()
{
    setProperty("helpId", HELP_ID);
    if (auto* version = findChild<QLabel*>(ControlName(IDC_VERSION)))
        version->setText(QString::fromUtf8(VERSION));
    m_check->setChecked(m_bStartShow != 0);
    // The pointer is cleared after the delete, so a second call does not delete the button again.
    // Its click connection goes with it.
    if (m_bAtStart && m_sysInfo) {
        delete m_sysInfo;
        m_sysInfo = nullptr;
    }
    return TRUE;
}

void CDlgAbout::OnOK()
{
    m_bStartShow = m_check->isChecked() ? 1 : 0;
    if (theRegFile)
        theRegFile->SetLong(START_KEY, m_bStartShow);
    CDialogEx::OnOK();
}

BOOL CDlgAbout::OnCommand(UINT id)
{
    if (id == IDC_SYSINFO) {
        const CString path = WriteSystemInfo(theOption ? theOption->m_strCachePath : CString());
        // An empty path means WriteSystemInfo failed and has already told the user, so nothing is
        // opened. The command counts as handled either way.
        if (!path.IsEmpty())
            ShellOpenPath(path);
        return TRUE;
    }
    return CDialogEx::OnCommand(id);
}

void CDlgAbout::keyPressEvent(QKeyEvent* event)
{
    // F1 is accepted only when AppWinHelp reports success; otherwise the key goes on to the base
    // class like any other.
    if (event->key() == Qt::Key_F1 && AppWinHelp(HELP_ID, HELP_CONTEXT_COMMAND)) {
        event->accept();
        return;
    }
    CDialogEx::keyPressEvent(event);
}

CString CDlgAbout::GetSystemInfo()
{
    CString text, line;
    line.Format("%s\n\n", VERSION);
    text += line;
    const PJ_INFO proj = proj_info();
    line.Format("Qt %s\nGDAL %s\nPROJ %s\nSQLite %s\n%s\n\n", qVersion(), GDALVersionInfo("RELEASE_NAME"), proj.version,
                sqlite3_libversion(), curl_version());
    text += line;
    text += FolderLine("程序目录", GetProgramFolder());
    // The cache, temporary and option file lines are left out when theOption is null; the rest of
    // the text does not depend on it.
    if (theOption) {
        text += FolderLine("缓存目录", theOption->m_strCachePath);
        text += FolderLine("临时目录", theOption->m_strTempPath);
        line.Format("选项文件: %s\n", theOption->GetPathOption().GetString());
        text += line;
    }
    return text;
}

CString CDlgAbout::WriteSystemInfo(const char* cacheFolder)
{
    CString path = cacheFolder ? cacheFolder : "";
    // The file name is appended as is, so the folder must end with a separator: "D:/cache/" gives
    // "D:/cache/sysinfo.txt".
    path += SYSINFO_FILE;
    const CString text = GetSystemInfo();
    // The tests stop at the first failure: an empty folder creates no path, and nothing is written
    // unless CreatePath succeeds. The length passed leaves out the terminating zero.
    if (!cacheFolder || !*cacheFolder || !CreatePath(path) ||
        !FileBufferWrite(text.GetString(), size_t(text.GetLength()), path)) {
        AfxMessageBox("无法写入系统信息文件: " + path, MB_OK | MB_ICONWARNING);
        return CString();
    }
    return path;
}
