/*
 * Keeps two map centres for each city in m_centres, loaded from a small archive file, and shows
 * the cities as a two-level tree built from the city table. Tree items carry their table row as
 * data, and IsCityRow tells cities from headings wherever a row comes in. OnModify and OnReset
 * change the map in memory; the file is written in OnDestroy. OnCreate has to run before that,
 * since OnDestroy writes whatever m_centres holds.
 */
#include "sidepane/TC3dCity.h"

#include "assetlib/ResMgr.h"
#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "geodex/CoordMgr.h"
#include "opt/Option.h"
#include "planview/ChildView.h"
#include "tilestore/MapMgr.h"
#include "win/Archive.h"
#include "win/WindowMessage.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QWidget>

#include <filesystem>

namespace {

// A heading is a row with a null or empty id. The range is tested first, so the -1 that GetRow
// gives for no item is refused before the table is read.
bool IsCityRow(int row)
{
    return row >= 0 && row < CCoordMgr::City3dCount() && CCoordMgr::City3dItem(row).id &&
           CCoordMgr::City3dItem(row).id[0] != '\0';
}

} // namespace

BOOL ReadCity3dCenters(const BYTE* data, size_t size, CITY3D_CENTER_MAP& centres)
{
    CMemFile file(data, UINT(size));
    CArchive ar(&file, CArchive::load);
    // No count is stored, so the end of the data ends the loop. The entry is stored only after all
    // three reads, which keeps a broken triple out of the map.
    while (ar.RemainingBytes() > 0) {
        CString id;
        CITY3D_CENTERS entry;
        try {
            ar >> id >> entry.first >> entry.second;
        } catch (const CException&) {
            return FALSE;
        }
        centres[id.GetString()] = entry;
    }
    return TRUE;
}

std::vector<BYTE> WriteCity3dCenters(const CITY3D_CENTER_MAP& centres)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        for (int row = 0; row < CCoordMgr::City3dCount(); ++row) {
            if (!IsCityRow(row))
                continue;
            const char* id = CCoordMgr::City3dItem(row).id;
            auto it = centres.find(id);
            // A city without an entry is written with two zero centres, and an id that the table
            // lacks is not written at all.
            const CITY3D_CENTERS entry = it != centres.end() ? it->second : CITY3D_CENTERS{};
            ar << CString(id) << entry.first << entry.second;
        }
        // Closing flushes the archive's buffer into the memory file, so it has to come before
        // Detach.
        ar.Close();
    }
    return file.Detach();
}

CTC3dCity::CTC3dCity(QWidget* parent, const char* folder) : CTreeCtrlEx(parent)
{
    setObjectName(QStringLiteral("TC3dCity"));
    m_strFolder = folder ? CString(folder) : (theOption ? theOption->m_strCachePath : CString());
    // GetFilePath appends the name as it is, so the folder needs its slash: "cache" becomes
    // "cache/" and the path "cache/ct.3d".
    if (!m_strFolder.IsEmpty() && m_strFolder[m_strFolder.GetLength() - 1] != '/')
        m_strFolder += "/";
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OnDblclk(); });
}

CTC3dCity::~CTC3dCity()
{
    OnDestroy();
}

CString CTC3dCity::GetFilePath() const
{
    return m_strFolder + FILE_NAME;
}

int CTC3dCity::OnCreate()
{
    if (theRes)
        setFont(theRes->m_fontUI);
    const CString path = GetFilePath();
    RemoveStaleAtomicTemps(path);
    QFile file(QString::fromUtf8(path.GetString()));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // The triples before the break stay in use. The flag tells OnDestroy to set the damaged
        // file aside before it writes a new one.
        if (!ReadCity3dCenters(reinterpret_cast<const BYTE*>(bytes.constData()), size_t(bytes.size()), m_centres))
            m_bKeepDamaged = true;
    }
    // The last heading seen is the parent of the cities that follow, so the order of the table
    // shapes the tree; a city before the first heading goes to the root.
    HTREEITEM heading = TVI_ROOT;
    for (int row = 0; row < CCoordMgr::City3dCount(); ++row) {
        const CITY3D_ITEM& city = CCoordMgr::City3dItem(row);
        if (!IsCityRow(row)) {
            heading = InsertItem(city.name, -1, -1, TVI_ROOT);
            SetItemData(heading, row);
            continue;
        }
        HTREEITEM item = InsertItem(city.name, -1, -1, heading);
        SetItemData(item, row);
        // A centre from the file wins over the table's default. After the loop each city row has
        // an entry.
        if (!m_centres.count(city.id))
            m_centres[city.id] = CITY3D_CENTERS{city.GetDefaultCenter(1), city.GetDefaultCenter(0)};
    }
    return 0;
}

void CTC3dCity::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    const CString path = GetFilePath();
    if (m_bKeepDamaged) {
        std::error_code error;
        std::filesystem::copy_file(path.GetString(), (path + DAMAGED_SUFFIX).GetString(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        // If the copy fails nothing is written: the changes of this run are given up so that the
        // damaged file, then the only copy, is not overwritten.
        if (error) {
            AfxTraceTime("ct.3d: the damaged file could not be kept aside, not saved: %s", error.message().c_str());
            return;
        }
    }
    const std::vector<BYTE> bytes = WriteCity3dCenters(m_centres);
    CString why;
    if (!FileBufferWriteAtomic(path, bytes.data(), bytes.size(), &why))
        AfxTraceTime("ct.3d not saved: %s", why.GetString());
}

int CTC3dCity::GetRow(HTREEITEM item) const
{
    return item ? int(GetItemData(item)) : -1;
}

CVec3Temp<double> CTC3dCity::GetCenter(int row, int first) const
{
    if (!IsCityRow(row))
        return CVec3Temp<double>(0, 0, 0);
    auto it = m_centres.find(CCoordMgr::City3dItem(row).id);
    // Covers a city that has no entry, as before OnCreate has run.
    if (it == m_centres.end())
        return CCoordMgr::City3dItem(row).GetDefaultCenter(first ? 1 : 0);
    return first ? it->second.first : it->second.second;
}

void CTC3dCity::OnDblclk()
{
    const int row = GetRow(GetSelectedItem());
    if (!IsCityRow(row) || !the2dMap)
        return;
    if (QWidget* wnd = the2dMap->GetWnd()) {
        // sendEvent returns after the message has been handled, so a local event object is enough.
        CWindowMessageEvent message(WM_USER + 7, WPARAM(row), 0);
        QCoreApplication::sendEvent(wnd, &message);
    }
}

bool CTC3dCity::ReadShownCity(int& serverId, int& row, CVec3Temp<double>& centre) const
{
    auto* map = dynamic_cast<CMapMgr*>(the2dMap);
    if (!map)
        return false;
    serverId = map->GetFirstLayerServerId();
    map->GetCity3dCamera(centre, row);
    // The row comes from the map, so it is checked here and the callers may index the table with
    // it.
    return IsCityRow(row);
}

void CTC3dCity::OnModify()
{
    int serverId = -1, row = -1;
    CVec3Temp<double> centre;
    if (!ReadShownCity(serverId, row, centre))
        return;
    // Server id 55 selects the second centre; any other id, -1 included, changes the first.
    CITY3D_CENTERS& entry = m_centres[CCoordMgr::City3dItem(row).id];
    (serverId == SECOND_SOURCE_ID ? entry.second : entry.first) = centre;
}

void CTC3dCity::OnReset()
{
    int serverId = -1, row = -1;
    CVec3Temp<double> centre;
    if (!ReadShownCity(serverId, row, centre))
        return;
    const bool second = serverId == SECOND_SOURCE_ID;
    // GetDefaultCenter takes 1 for the first source and 0 for the second, the reverse of the flag.
    const CVec3Temp<double> def = CCoordMgr::City3dItem(row).GetDefaultCenter(second ? 0 : 1);
    // ReadShownCity has just succeeded with the same cast, so the pointer is not null.
    auto* map = dynamic_cast<CMapMgr*>(the2dMap);
    map->SetCity3dCenter(def);
    CITY3D_CENTERS& entry = m_centres[CCoordMgr::City3dItem(row).id];
    (second ? entry.second : entry.first) = def;
    map->CalcLayout(1);
}

QMenu* CTC3dCity::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* modify = menu->addAction(QStringLiteral("修改"));
    modify->setData(ID_MODIFY);
    connect(modify, &QAction::triggered, this, [this] { OnModify(); });
    QAction* reset = menu->addAction(QStringLiteral("重置"));
    reset->setData(ID_RESET);
    connect(reset, &QAction::triggered, this, [this] { OnReset(); });
    return menu;
}

void CTC3dCity::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = BuildContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
