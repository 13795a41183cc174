/*
 * Edits the general options and does three things beyond its exchange table. On first showing it
 * puts a spin button beside each of four number fields; on request it probes for a newer imagery
 * version; and on apply it refuses a cache folder that cannot be created or written. The cache
 * path is worked on directly in theOption, so the form has to be read into it with
 * UpdateData(TRUE) first.
 */
#include "PgOptNormal.h"

#include "ImageryVersion.h"
#include "opt/WebParts.h"
#include "SpinButton.h"

#include "basekit/DialogEx.h"
#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "win/MessageBox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#define INT_FIELD(expr) [](COption& o) -> int& { return o.expr; }

std::vector<OPTION_EXCHANGE> CPgOptNormal::ExchangeTable()
{
    using E = OPTION_EXCHANGE;
    return {
        {1345, "缓存目录", E::TEXT, nullptr, [](COption& o) -> CString& { return o.m_strCachePath; }},
        {1316, "下载线程个数", E::INT, INT_FIELD(m_nDownloadThreads), nullptr, {}, 1, 100},
        {1317, "重试次数", E::INT, INT_FIELD(m_nRetries)},
        {1319, "时限(秒)", E::INT, INT_FIELD(m_nFailTimeLimit)},
        {1318, "微调级别", E::INT, INT_FIELD(m_nWheelStep)},
        {1117, "继续前次失败任务", E::CHECK, INT_FIELD(m_bResumeFailed)},
        {1111, "显示中心十字", E::CHECK, INT_FIELD(m_bShowCenterCross)},
        {1124, "单图层", E::CHECK, INT_FIELD(m_bSingleLayer)},
        {1218, "滚轮操作", E::INDEX, INT_FIELD(m_nWheelAction), nullptr, {"无缩放", "中心缩放", "鼠标位置缩放"}},
        {1201, "文本按钮", E::CHECK, INT_FIELD(m_bTextButtons)},
        {1309, "双击全屏", E::CHECK, INT_FIELD(m_bDblClickFullScreen)},
        {1112, "画质优先", E::CHECK, INT_FIELD(m_bQualityFirst)},
        {1113, "比例尺", E::CHECK, INT_FIELD(m_bShowScale)},
        {1114, "导航条", E::CHECK, INT_FIELD(m_bNavBar)},
        {1409, "图片格式", E::INDEX, INT_FIELD(m_Snapshot.m_nFormat), nullptr, {"jpg", "png", "bmp", "tif", "gif"}},
        {1449, "全部/地图", E::CHECK, INT_FIELD(m_Snapshot.m_bWholeWindow)},
    };
}

CPgOptNormal::CPgOptNormal(QWidget* parent) : COptionPage(IDD, HELP_ID, "选项", ExchangeTable(), parent)
{
    auto* browse = new QPushButton("缓存目录", this);
    browse->setFlat(true);
    browse->setObjectName(ControlName(1523));
    Form()->addRow(browse);
    connect(browse, &QPushButton::clicked, this, &CPgOptNormal::OnCacheFolder);
    m_version = new QPushButton("谷歌版本号更新", this);
    m_version->setObjectName(ControlName(1482));
    Form()->addRow(m_version);
    connect(m_version, &QPushButton::clicked, this, &CPgOptNormal::OnVersionProbe);
}

// Defined here because the unique_ptr needs the complete CImageryProbe to delete it, and the
// header only declares that class.
CPgOptNormal::~CPgOptNormal() = default;

// Stops with a message when ImageryProbeMissingSetting() returns a text. Otherwise it runs the
// probe and stores the version if it differs from the current one.
void CPgOptNormal::OnVersionProbe()
{
    const CString missing = ImageryProbeMissingSetting();
    if (!missing.IsEmpty()) {
        AfxMessageBox(missing, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The probe is kept between presses, so a later press can pick up what an earlier one began.
    // It stays null while WebParts() gives nothing, which counts as version 0 below.
    if (!m_pProbe && WebParts())
        m_pProbe.reset(WebParts()->NewImageryProbe());
    const int version = m_pProbe ? m_pProbe->Run() : 0;
    if (version == 0 || !theOption)
        return; // the page is still loading: a later press finds it
    if (version != theOption->m_GoogleEarth.m_nImageryVersion) {
        // Inside the sheet this callback must do the saving: theOption may already hold values
        // from pages the user has left but not confirmed, and a plain SaveOption would write them
        // to the file.
        if (m_saveVersion) {
            m_saveVersion(version);
        } else {
            theOption->m_GoogleEarth.m_nImageryVersion = version;
            theOption->SaveOption();
        }
    }
    // Reached once a version is known, even an unchanged one; the button then stays off for the
    // life of the page.
    m_version->setEnabled(false);
}

BOOL CPgOptNormal::OnInitDialog()
{
    struct SPIN {
        UINT edit;
        int lower, upper;
    };
    // Edit number, lowest and highest value. The limits of 1316 repeat the 1 to 100 of its table
    // row, so change both together.
    for (const SPIN& s : {SPIN{1316, 1, 100}, SPIN{1317, 1, 100}, SPIN{1319, 1, 1000}, SPIN{1318, 1, 10}}) {
        auto* edit = findChild<QLineEdit*>(ControlName(s.edit));
        auto* spin = new CSpinButton(edit, s.lower, s.upper, this);
        // Right of its edit, in the edit's row.
        int row = -1;
        QFormLayout::ItemRole role;
        // The row has to be looked up before removeWidget, after which the form no longer knows
        // the edit. The emptied field cell then takes the pair, and the label stays where it was.
        Form()->getWidgetPosition(edit, &row, &role);
        Form()->removeWidget(edit);
        auto* pair = new QWidget(this);
        auto* layout = new QHBoxLayout(pair);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(edit);
        layout->addWidget(spin);
        Form()->setWidget(row, QFormLayout::FieldRole, pair);
        // The list does not own the spin buttons; they are deleted with their Qt parent.
        m_spins.push_back(spin);
    }
    return COptionPage::OnInitDialog();
}

void CPgOptNormal::OnCacheFolder()
{
    // Stores the whole form first, since UpdateData(FALSE) below refills it from theOption and
    // would otherwise drop edits not yet stored.
    if (!UpdateData(TRUE))
        return;
    if (BrowseFolder(theOption->m_strCachePath, "缓存目录选择", this))
        UpdateData(FALSE);
}

BOOL CPgOptNormal::OnApply()
{
    // A folder that cannot hold the cache would only show after the restart,
    // as a false low-space warning: refuse it here.
    std::string folder = theOption->m_strCachePath.GetString();
    // With an error_code the filesystem calls report failure through it instead of throwing.
    std::error_code error;
    bool usable = !folder.empty();
    if (usable) {
        // The closing slash is added once: "/data/cache" becomes "/data/cache/", and a path that
        // has one is kept.
        if (folder.back() != '/')
            folder += '/';
        // The result is not looked at, because it is false for a folder that already exists too;
        // the next line decides. Creating files in a directory takes both write and search
        // permission, hence the two flags.
        std::filesystem::create_directories(folder, error);
        usable = std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
    }
    if (!usable) {
        const std::string text = "缓存目录无法创建或写入：" + std::string(theOption->m_strCachePath.GetString());
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // From here on the stored path ends in a slash.
    theOption->m_strCachePath = CString(folder.c_str());
    return COptionPage::OnApply();
}
