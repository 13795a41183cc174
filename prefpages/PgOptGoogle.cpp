/*
 * Edits settings that live in two places: the cache folder in the registry of Google Earth, the
 * rest in COption through the exchange table. The constructor reads the folder from the registry,
 * OnInitDialog puts it in the edit, and OnApply writes it back if it changed. Separately, the page
 * finds and deletes the mosaic cache files in the temporary folder, and its clear button is
 * enabled only while there are some.
 */
#include "PgOptGoogle.h"

#include "basekit/DialogEx.h"
#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "win/MessageBox.h"
#include "win/Registry.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

#define INT_FIELD(expr) [](COption& o) -> int& { return o.expr; }

namespace {

// In bytes; a longer value makes the query fail, and ReadString then returns an empty string.
constexpr DWORD VALUE_BUFFER = 1024;

// A string value of an open key; empty when it cannot be read.
CString ReadString(HKEY key, const char* name)
{
    BYTE buffer[VALUE_BUFFER] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS || type != REG_SZ)
        return CString();
    // A REG_SZ value may be stored without its closing zero, so the length search stops at the
    // size the query returned.
    return CString(reinterpret_cast<const char*>(buffer), int(strnlen(reinterpret_cast<const char*>(buffer), size)));
}

// The size passed includes the terminating zero, as REG_SZ data requires: "abc" is written as 4
// bytes.
LONG WriteString(HKEY key, const char* name, const CString& value)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                         DWORD(value.GetLength() + 1));
}

} // namespace

std::vector<OPTION_EXCHANGE> CPgOptGoogle::ExchangeTable()
{
    using E = OPTION_EXCHANGE;
    std::vector<OPTION_EXCHANGE> table = {
        {1225, "星球类型", E::INDEX, INT_FIELD(m_GoogleEarth.m_nPlanet), nullptr, {"地球", "火星", "月球"}},
        {1106, "退出时,同时关闭Google Earth", E::CHECK, INT_FIELD(m_GoogleEarth.m_bCloseOnExit)},
        {1338, "绘制框选框", E::CHECK, INT_FIELD(m_GoogleEarth.m_bDrawBox)},
        {1302, "高度(km)", E::FLOAT},
        {1314, "延迟时间", E::INT, INT_FIELD(m_GoogleEarth.m_nDelay)},
        {1315, "采集速度", E::INT, INT_FIELD(m_GoogleEarth.m_nSpeed)},
    };
    // The height is a float, so its row is made without an int accessor and gets its own here. The
    // index 3 counts from the top of the table and must change if a row is put in or removed above
    // it.
    table[3].real = [](COption& o) -> float& { return o.m_GoogleEarth.m_fHeightKm; };
    return table;
}

CPgOptGoogle::CPgOptGoogle(QWidget* parent) : COptionPage(IDD, HELP_ID, "Google Earth", ExchangeTable(), parent)
{
    // The folder stays empty if the key cannot be opened, for instance when the program has no
    // such key for this user.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, REGISTRY_KEY, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        m_strCachePath = ReadString(key, "CachePath");
        RegCloseKey(key);
    }
    auto* browse = new QPushButton("GE缓存", this);
    browse->setFlat(true);
    browse->setObjectName(ControlName(1516));
    m_editCache = new QLineEdit(this);
    m_editCache->setObjectName(ControlName(1320));
    Form()->insertRow(0, browse, m_editCache);
    m_clear = new QPushButton("清除拼接缓存", this);
    m_clear->setObjectName(ControlName(1211));
    Form()->addRow(m_clear);
    connect(browse, &QPushButton::clicked, this, &CPgOptGoogle::OnCacheFolder);
    connect(m_clear, &QPushButton::clicked, this, &CPgOptGoogle::OnClearMosaicCache);
}

BOOL CPgOptGoogle::OnInitDialog()
{
    UpdateClearButton();
    // Hides the boxes for closing the program on exit and for drawing the box; their rows stay in
    // the exchange table.
    for (UINT id : {1106u, 1338u})
        if (auto* box = findChild<QCheckBox*>(ControlName(id)))
            box->hide();
    m_editCache->setText(QString::fromUtf8(m_strCachePath.GetString()));
    return COptionPage::OnInitDialog();
}

CString CPgOptGoogle::KmlFolderOf(const CString& folder)
{
    // Either kind of slash counts as a separator, so "D:/ge" and "D:/ge/" both give
    // "D:/ge/KmlPath".
    CString kml = folder;
    if (kml.IsEmpty() || (kml.Right(1) != "/" && kml.Right(1) != "\\"))
        kml += "/";
    return kml + "KmlPath";
}

std::vector<CString> CPgOptGoogle::MosaicCacheFiles(const char* folder)
{
    std::vector<CString> files;
    // An empty path must stop here, because QDir takes it for the current directory and
    // OnClearMosaicCache would delete matching files there.
    if (!folder || !*folder)
        return files;
    // "ge*.*": a name starting with "ge" (any case, as the system's file
    // names compare) that has a dot after it.
    const QDir dir(QString::fromUtf8(folder));
    // Hidden and system files have to be asked for by name; QDir::Files alone leaves them out.
    for (const QFileInfo& info : dir.entryInfoList({"ge*.*"}, QDir::Files | QDir::Hidden | QDir::System))
        files.emplace_back(info.absoluteFilePath().toUtf8().constData());
    return files;
}

void CPgOptGoogle::UpdateClearButton()
{
    m_clear->setEnabled(theOption && !MosaicCacheFiles(theOption->m_strTempPath).empty());
}

void CPgOptGoogle::OnClearMosaicCache()
{
    if (theOption)
        for (const CString& file : MosaicCacheFiles(theOption->m_strTempPath))
            QFile::remove(QString::fromUtf8(file.GetString()));
    // Looks at the folder again instead of assuming success: files that could not be removed keep
    // the button enabled.
    UpdateClearButton();
}

void CPgOptGoogle::OnCacheFolder()
{
    // Takes over what is typed in the edit, so that the folder dialog is given that path and not
    // the one last picked.
    m_strCachePath = CString(m_editCache->text().toUtf8().constData());
    if (BrowseFolder(m_strCachePath, "谷歌地球缓存目录选择", this))
        m_editCache->setText(QString::fromUtf8(m_strCachePath.GetString()));
}

BOOL CPgOptGoogle::OnApply()
{
    // Comes before the registry is touched, so a refused field leaves both registry values as they
    // were.
    if (!UpdateData(TRUE))
        return FALSE;
    m_strCachePath = CString(m_editCache->text().toUtf8().constData());
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, REGISTRY_KEY, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        // The warning and the writes happen on a real change only. Both values are set together,
        // since the KML folder is derived from the cache folder. If the key cannot be opened, this
        // part is skipped and the other settings are still applied.
        if (ReadString(key, "CachePath") != m_strCachePath) {
            AfxMessageBox(MOVE_WARNING, MB_OK);
            const CString kml = KmlFolderOf(m_strCachePath);
            WriteString(key, "CachePath", m_strCachePath);
            WriteString(key, "KMLPath", kml);
            CreatePath(kml + "/");
        }
        RegCloseKey(key);
    }
    return COptionPage::OnApply();
}
