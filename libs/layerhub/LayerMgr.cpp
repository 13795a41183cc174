#include "layerhub/LayerMgr.h"

#include "basekit/Trace.h"
#include "basekit/TreeCtrlEx.h"
#include "opt/Option.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSaveFile>

#include <algorithm>
#include <set>

CLayerMgr* theLayers = nullptr;

namespace {

CString Text(const QJsonObject& o, const char* key)
{
    return CString(o.value(QLatin1String(key)).toString().toUtf8().constData());
}

bool KnownScheme(int coord)
{
    return coord >= 1 && coord <= 11;
}

// One catalogue entry; false with the reason when it cannot be used.
bool ReadServer(const QJsonObject& o, MAPSERVER& s, CString& why)
{
    s.name = Text(o, "name");
    s.desc = Text(o, "desc");
    s.company = o.value("company").toInt(0);
    s.id = o.value("id").toInt(-1);
    s.kind = o.value("kind").toInt(MAPSERVER_KIND_WEB);
    s.coord = o.value("coord").toInt(1);
    s.index = o.value("index").toInt(s.id);
    s.minLevel = o.value("minLevel").toInt(0);
    s.maxLevel = o.value("maxLevel").toInt(18);
    s.url = Text(o, "url");
    s.format = Text(o, "format");
    s.online = o.value("online").toInt(s.kind == MAPSERVER_KIND_WEB ? 1 : 0);
    s.source = Text(o, "source");
    s.address = o.value("address").toInt(0);
    for (const QJsonValue& v : o.value("servers").toArray())
        s.servers.push_back(CString(v.toString().toUtf8().constData()));
    const QJsonObject headers = o.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        s.headers.emplace_back(CString(it.key().toUtf8().constData()),
                               CString(it.value().toString().toUtf8().constData()));
    if (s.name.IsEmpty())
        why = "no name";
    else if (s.id < 0)
        why = "no id";
    else if (s.index < 0 || s.index > MAPSERVER_MAX_INDEX || s.index == 54 || s.index == 55)
        why = "map index outside 0..11396 or kept for the 3D-city sources (54, 55)";
    else if (!KnownScheme(s.coord))
        why = "unknown pixel scheme";
    else if (s.minLevel < 0 || s.maxLevel > 22 || s.minLevel > s.maxLevel)
        why = "levels outside 0..22";
    else if (s.kind == MAPSERVER_KIND_WEB && s.url.IsEmpty())
        why = "a web layer without an address";
    else if (s.kind == MAPSERVER_KIND_OFFLINE && s.source.IsEmpty())
        why = "an offline layer without a source file";
    else
        return true;
    return false;
}

} // namespace

CLayerMgr::CLayerMgr()
{
    m_imageLayer.name = "图像图层";
    m_imageLayer.id = MAPSERVER_ID_IMAGE_LAYER;
    m_imageLayer.index = -1; // no tiles, no keys
    m_imageLayer.kind = MAPSERVER_KIND_OFFLINE;
    m_imageLayer.online = 0;
}
CLayerMgr::~CLayerMgr() = default;

int CLayerMgr::LoadLayers()
{
    if (!theOption)
        return 0;
    const CString path = theOption->m_strExePath + "layers/layers.json";
    SeedCatalogue(path);
    return LoadLayers(path);
}

BOOL CLayerMgr::SeedCatalogue(const char* path, const char* shippedFile)
{
    if (QFile::exists(QString::fromUtf8(path)))
        return TRUE;
    // The catalogue the install ships, beside the program or one folder up.
    const QString appDir = QCoreApplication::applicationDirPath();
    QStringList candidates{appDir + "/../share/KelvarHomeEx/layers/layers.json",
                           appDir + "/share/KelvarHomeEx/layers/layers.json"};
    if (shippedFile)
        candidates = QStringList{QString::fromUtf8(shippedFile)};
    for (const QString& shipped : candidates) {
        if (!QFile::exists(shipped))
            continue;
        QDir().mkpath(QFileInfo(QString::fromUtf8(path)).absolutePath());
        if (QFile::copy(shipped, QString::fromUtf8(path))) {
            QFile::setPermissions(QString::fromUtf8(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ReadGroup | QFileDevice::ReadOther);
            return TRUE;
        }
    }
    AfxTraceTime("layers: no catalogue at %s and none shipped", path);
    return FALSE;
}

int CLayerMgr::LoadLayers(const char* path)
{
    m_strPath = path;
    m_companies.clear();
    m_layers.clear();
    m_servers.clear();
    m_order.clear();
    m_addrLayers.clear();
    m_addrEnabled.clear();

    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        AfxTraceTime("layers: cannot open %s", path);
        return 0;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (doc.isNull() || !doc.isObject()) {
        AfxTraceTime("layers: %s: %s at byte %d", path, error.errorString().toUtf8().constData(), int(error.offset));
        return 0;
    }
    const QJsonObject root = doc.object();
    for (const QJsonValue& v : root.value("companies").toArray())
        m_companies.push_back(CString(v.toString().toUtf8().constData()));

    std::set<int> ids, indices;
    std::vector<int> shown;
    int entry = 0;
    for (const QJsonValue& v : root.value("layers").toArray()) {
        ++entry;
        MAPSERVER s;
        CString why;
        if (!ReadServer(v.toObject(), s, why)) {
            AfxTraceTime("layers: entry %d skipped: %s", entry, why.GetString());
            continue;
        }
        if (!ids.insert(s.id).second || !indices.insert(s.index).second) {
            AfxTraceTime("layers: entry %d skipped: id %d or map index %d used twice", entry, s.id, s.index);
            continue;
        }
        m_servers.push_back(s);
        CLayerState state;
        state.m_bShown = v.toObject().value("shown").toInt(0) ? 1 : 0;
        m_layers.push_back(state);
    }
    // The display order names catalogue positions; missing ones follow in order.
    std::vector<bool> placed(m_servers.size(), false);
    for (const QJsonValue& v : root.value("order").toArray()) {
        const int id = v.toInt(-1);
        const int pos = GetLayerPos(id);
        if (pos >= 0 && !placed[size_t(pos)]) {
            m_order.push_back(pos);
            placed[size_t(pos)] = true;
        }
    }
    for (size_t i = 0; i < m_servers.size(); ++i)
        if (!placed[i])
            m_order.push_back(int(i));
    for (MAPSERVER& s : m_servers)
        if (s.address) {
            m_addrLayers.push_back(&s);
            m_addrEnabled.push_back(1);
        }
    m_bChanged = 0;
    return int(m_servers.size());
}

BOOL CLayerMgr::SaveLayers()
{
    if (m_strPath.IsEmpty())
        return FALSE;
    QFile in(QString::fromUtf8(m_strPath.GetString()));
    if (!in.open(QIODevice::ReadOnly))
        return FALSE;
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    QJsonArray layers = root.value("layers").toArray();
    for (int i = 0; i < layers.size(); ++i) {
        QJsonObject o = layers[i].toObject();
        const int pos = GetLayerPos(o.value("id").toInt(-1));
        if (pos < 0)
            continue;
        o["shown"] = m_layers[size_t(pos)].m_bShown;
        layers[i] = o;
    }
    root["layers"] = layers;
    QJsonArray order;
    for (int pos : m_order)
        order.append(m_servers[size_t(pos)].id);
    root["order"] = order;
    QSaveFile out(QString::fromUtf8(m_strPath.GetString()));
    if (!out.open(QIODevice::WriteOnly))
        return FALSE;
    out.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    return out.commit() ? TRUE : FALSE;
}

MAPSERVER* CLayerMgr::GetMapServer(int index)
{
    for (MAPSERVER& s : m_servers)
        if (s.index == index)
            return &s;
    return nullptr;
}

MAPSERVER* CLayerMgr::GetMapServerById(int id)
{
    if (id == MAPSERVER_ID_IMAGE_LAYER)
        return &m_imageLayer;
    const int pos = GetLayerPos(id);
    return pos < 0 ? nullptr : &m_servers[size_t(pos)];
}

int CLayerMgr::GetLayerPos(int id) const
{
    for (size_t i = 0; i < m_servers.size(); ++i)
        if (m_servers[i].id == id)
            return int(i);
    return -1;
}

void CLayerMgr::GetEnableLayers(CUIntArray& ids) const
{
    ids.RemoveAll();
    for (int id : GetEnableLayers())
        ids.Add(UINT(id));
}

std::vector<int> CLayerMgr::GetEnableLayers() const
{
    std::vector<int> ids;
    for (int pos : m_order)
        if (m_layers[size_t(pos)].m_bShown)
            ids.push_back(m_servers[size_t(pos)].id);
    return ids;
}

void CLayerMgr::EnableLayers(const std::vector<int>& ids)
{
    for (size_t i = 0; i < m_servers.size(); ++i)
        m_layers[i].m_bShown = std::find(ids.begin(), ids.end(), m_servers[i].id) != ids.end() ? 1 : 0;
    m_bChanged = 1;
}

int CLayerMgr::AddLayerMenu(QMenu* menu) const
{
    if (!menu)
        return 0;
    const int count = std::min(int(m_servers.size()), MAX_MENU_LAYERS);
    for (int i = 0; i < count; ++i) {
        QAction* action = menu->addAction(QString::fromUtf8(m_servers[size_t(i)].name.GetString()));
        action->setCheckable(true);
        action->setChecked(m_layers[size_t(i)].m_bShown != 0);
        action->setData(int(ID_LAYER_FIRST) + i);
        action->setObjectName(QString::number(ID_LAYER_FIRST + UINT(i)));
    }
    return count;
}

MAPSERVER* CLayerMgr::GetLayerFromCommand(UINT command)
{
    if (command < ID_LAYER_FIRST)
        return nullptr;
    const size_t pos = command - ID_LAYER_FIRST;
    if (pos >= m_servers.size() || pos >= size_t(MAX_MENU_LAYERS))
        return nullptr;
    return &m_servers[pos];
}

void CLayerMgr::SetLayers(CTreeCtrlEx* tree, CImageList* images)
{
    if (!tree)
        return;
    tree->DeleteAllItems();
    if (images)
        tree->SetImageList(images);
    std::vector<HTREEITEM> groups(m_companies.size() + 1, nullptr);
    for (int pos : m_order) {
        const MAPSERVER& s = m_servers[size_t(pos)];
        const size_t group = s.company >= 0 && size_t(s.company) < m_companies.size() ? size_t(s.company)
                                                                                       : m_companies.size();
        if (!groups[group]) {
            const CString name = group < m_companies.size() ? m_companies[group] : CString("其他");
            groups[group] = tree->InsertItem(name, LAYER_IMAGE_GROUP, LAYER_IMAGE_GROUP);
        }
        const int image = m_layers[size_t(pos)].m_bShown ? LAYER_IMAGE_SHOWN : LAYER_IMAGE_HIDDEN;
        HTREEITEM item = tree->InsertItem(s.name, image, image, groups[group]);
        tree->SetItemData(item, LPARAM(&m_layers[size_t(pos)]));
    }
    for (HTREEITEM g : groups)
        if (g)
            tree->Expand(g);
}

int CLayerMgr::GetLayerPos(const CLayerState* state) const
{
    if (m_layers.empty() || state < m_layers.data() || state >= m_layers.data() + m_layers.size())
        return -1;
    return int(state - m_layers.data());
}

CString CLayerMgr::GetLayerName(const MAPSERVER* server) const
{
    return server ? server->name : CString();
}

CString CLayerMgr::GetCompanyName(int company) const
{
    if (company < 0 || size_t(company) >= m_companies.size())
        return CString();
    return m_companies[size_t(company)];
}

BOOL CLayerMgr::IsAddressLayer(int id) const
{
    for (const MAPSERVER* s : m_addrLayers)
        if (s->id == id)
            return TRUE;
    return FALSE;
}

void CLayerMgr::PrintIndex() const
{
    for (size_t i = 0; i < m_order.size(); ++i) {
        const MAPSERVER& s = m_servers[size_t(m_order[i])];
        AfxTraceTime("layer %d: id %d index %d scheme %d shown %d %s", int(i), s.id, s.index, s.coord,
                     m_layers[size_t(m_order[i])].m_bShown, s.name.GetString());
    }
}
