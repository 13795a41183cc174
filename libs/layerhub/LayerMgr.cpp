/*
 * Reads the catalogue of map layers from a JSON file, keeps it in memory and writes the user's
 * choices back. A load goes from LoadUserCatalogue, which copies the shipped file into place if
 * there is none, through Load and ReadCatalogue to ReadServer, which checks one entry. The result
 * is swapped in whole under m_lock. Drawn layers live in two parallel lists, servers and layers,
 * where one position means the same layer; order lists these positions as they are to be
 * displayed, and address sources have a list of their own. SaveLayers merges the shown flags,
 * effects and order into the file on disk.
 */
#include "layerhub/LayerMgr.h"

#include "basekit/Trace.h"
#include "basekit/TreeCtrlEx.h"
#include "opt/Option.h"
#include "win/MessageBox.h"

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
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

CLayerMgr* theLayers = nullptr;

namespace {

CString Text(const QJsonObject& o, const char* key)
{
    return CString(o.value(QLatin1String(key)).toString().toUtf8().constData());
}

// Pixel schemes run from 1 to 11; ReadServer turns down an entry with another one.
bool KnownScheme(int coord)
{
    return coord >= 1 && coord <= 11;
}

// One catalogue entry; false with the reason when it cannot be used.
bool ReadServer(const QJsonObject& o, MAPSERVER& s, CString& why)
{
    // Missing keys take defaults, some of them from values read just before, so the order of these
    // lines matters. An entry with only a name, id 7 and a url gets map index 7, scheme 1 and
    // levels 0 to 18.
    s.name = Text(o, "name");
    s.desc = Text(o, "desc");
    s.company = o.value("company").toInt(0);
    // -1 marks a missing id, which the checks below refuse; valid ids start at 0.
    s.id = o.value("id").toInt(-1);
    s.kind = o.value("kind").toInt(MAPSERVER_KIND_WEB);
    s.coord = o.value("coord").toInt(1);
    s.index = o.value("index").toInt(s.id);
    s.minLevel = o.value("minLevel").toInt(0);
    s.maxLevel = o.value("maxLevel").toInt(18);
    s.url = Text(o, "url");
    s.format = Text(o, "format");
    // Depends on kind, which must have been read already: a web layer counts as online unless the
    // file says otherwise, other kinds do not.
    s.online = o.value("online").toInt(s.kind == MAPSERVER_KIND_WEB ? 1 : 0);
    s.source = Text(o, "source");
    s.address = o.value("address").toInt(0);
    s.requestRate = o.value("requestsPerSecond").toDouble(MAPSERVER_DEFAULT_REQUEST_RATE);
    for (const QJsonValue& v : o.value("servers").toArray())
        s.servers.push_back(CString(v.toString().toUtf8().constData()));
    const QJsonObject headers = o.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        s.headers.emplace_back(CString(it.key().toUtf8().constData()),
                               CString(it.value().toString().toUtf8().constData()));
    // The first test that fails gives the reason, and the caller skips the entry. s is already
    // filled in by then, so it must not be used after false.
    if (s.name.IsEmpty())
        why = "no name";
    else if (s.id < 0)
        why = "no id";
    else if (s.index < 0 || s.index > MAPSERVER_MAX_INDEX || ((s.index == 54 || s.index == 55) && s.coord != 11))
        why = "map index outside 0..11396, or one of the 3D-city sources' (54, 55) outside the 3D-city scheme 11";
    else if (!KnownScheme(s.coord))
        why = "unknown pixel scheme";
    else if (s.minLevel < 0 || s.maxLevel > 22 || s.minLevel > s.maxLevel)
        why = "levels outside 0..22";
    else if (s.kind == MAPSERVER_KIND_ADDRESS && !s.address)
        why = "an address source without the address flag";
    else if (!std::isfinite(s.requestRate) || s.requestRate < 0)
        why = "requestsPerSecond below 0";
    else if (s.kind == MAPSERVER_KIND_WEB && s.url.IsEmpty())
        why = "a web layer without an address";
    else if (s.kind == MAPSERVER_KIND_OFFLINE && s.source.IsEmpty())
        why = "an offline layer without a source file";
    else
        return true;
    return false;
}

// Line and column (both from 1, the column in characters) of a byte offset
// of the text.
void LineAndColumn(const QByteArray& bytes, int offset, int& line, int& column)
{
    // Keeps the loop within the text, so an offset past the end gives the position just after the
    // last byte.
    offset = std::clamp(offset, 0, int(bytes.size()));
    line = 1;
    int lineStart = 0;
    for (int i = 0; i < offset; ++i)
        if (bytes[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    column = int(QString::fromUtf8(bytes.mid(lineStart, offset - lineStart)).size()) + 1;
}

// The catalogue's JSON object; false with what is wrong and where otherwise.
bool ParseCatalogue(const QByteArray& bytes, QJsonObject& root, CString& why)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (!doc.isNull() && doc.isObject()) {
        root = doc.object();
        return true;
    }
    // The parser stops just past the character it could not take, except
    // where the text ran out.
    int at = doc.isNull() ? int(error.offset) : 0;
    // Steps back onto the refused character: offset 5 in a text of 40 bytes becomes 4. An offset
    // equal to the size means the text ended early and stays at the end.
    if (at > 0 && at < bytes.size())
        --at;
    int line = 1, column = 1;
    LineAndColumn(bytes, at, line, column);
    const QString what = doc.isNull() ? error.errorString() : QStringLiteral("不是一个 JSON 对象");
    why.Format("第 %d 行, 第 %d 列: %s", line, column, what.toUtf8().constData());
    return false;
}

} // namespace

CLayerMgr::CLayerMgr()
{
    // The image layer is an entry made by the program and kept outside m_catalogue, so loading
    // another catalogue does not drop it. GetMapServerById finds it by its id; the positions and
    // the display order do not include it.
    auto image = std::make_shared<MAPSERVER>();
    image->name = "图像图层";
    image->id = MAPSERVER_ID_IMAGE_LAYER;
    image->index = -1; // no tiles, no keys
    image->kind = MAPSERVER_KIND_OFFLINE;
    image->online = 0;
    m_imageLayer = std::move(image);
}
CLayerMgr::~CLayerMgr() = default;

int CLayerMgr::LoadLayers()
{
    if (!theOption)
        return 0;
    // The file name is appended directly, so m_strExePath has to end with a folder separator.
    return LoadUserCatalogue(theOption->m_strExePath + "layers/layers.json");
}

int CLayerMgr::LoadUserCatalogue(const char* path, const char* shippedFile)
{
    SeedCatalogue(path, shippedFile);
    CString why;
    // Only a file that does not parse needs the repair below. When there is no file to read, Load
    // has emptied the catalogue and the count is 0.
    if (Load(path, why) != READ_NO_PARSE)
        return GetLayerCount();

    // The user's file is kept as it is for them to mend; the program goes on
    // with the catalogue it ships.
    const CString kept = CString(path) + DAMAGED_SUFFIX;
    // With an error_code, rename reports failure through error instead of throwing; both outcomes
    // are handled below.
    std::error_code error;
    std::filesystem::rename(path, kept.GetString(), error);
    AfxTraceTime("layers: %s does not parse (%s); %s", path, why.GetString(),
                 error ? "left in place" : "kept as .bad");
    CString text;
    text.Format("图层目录文件 %s 有错误, 无法读取:\n%s\n", path, why.GetString());
    int count = 0;
    if (!error) {
        text += "原文件已另存为 " + kept + ", 现使用程序自带的图层目录.";
        // Works only because the damaged file has been moved away: SeedCatalogue leaves an
        // existing file alone.
        SeedCatalogue(path, shippedFile);
        count = LoadLayers(path);
    } else {
        // The file cannot be moved aside: the shipped catalogue is read from
        // where it is, and nothing is written over the user's file.
        text += "原文件未能另存, 保持原样; 现使用程序自带的图层目录, 本次对图层的改动不会保存.";
        const CString shipped = shippedFile ? CString(shippedFile) : FindShippedCatalogue();
        if (!shipped.IsEmpty()) {
            count = LoadLayers(shipped);
            CSingleLock lock(&m_lock, TRUE);
            // LoadLayers has just made the shipped file the one to save to. Emptying the path
            // makes SaveLayers return FALSE, so neither that file nor the user's is written.
            m_strPath.Empty();
        }
    }
    // Shown last, when the replacement catalogue is loaded and m_lock is free, so other threads
    // can use the layers while the box is open.
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    return count;
}

CString CLayerMgr::FindShippedCatalogue()
{
    // The catalogue the install ships, beside the program or one folder up.
    const QString appDir = QCoreApplication::applicationDirPath();
    // The folder one up is tried first: a program in /opt/app/bin looks in /opt/app/share before
    // /opt/app/bin/share. An empty result means that neither exists.
    for (const QString& shipped : {appDir + "/../share/KelvarHomeEx/layers/layers.json",
                                   appDir + "/share/KelvarHomeEx/layers/layers.json"})
        if (QFile::exists(shipped))
            return CString(QDir::cleanPath(shipped).toUtf8().constData());
    return CString();
}

// TRUE means that a file exists at path, whether it was there before or has just been copied. An
// existing file is not overwritten.
BOOL CLayerMgr::SeedCatalogue(const char* path, const char* shippedFile)
{
    if (QFile::exists(QString::fromUtf8(path)))
        return TRUE;
    const CString shipped = shippedFile ? CString(shippedFile) : FindShippedCatalogue();
    if (!shipped.IsEmpty() && QFile::exists(QString::fromUtf8(shipped.GetString()))) {
        // The result is not needed here: if the folder cannot be made, the copy below fails and is
        // reported.
        QDir().mkpath(QFileInfo(QString::fromUtf8(path)).absolutePath());
        if (QFile::copy(QString::fromUtf8(shipped.GetString()), QString::fromUtf8(path))) {
            // QFile::copy takes over the source's permissions, so a read-only installed file would
            // give a copy that SaveLayers could not write.
            QFile::setPermissions(QString::fromUtf8(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ReadGroup | QFileDevice::ReadOther);
            return TRUE;
        }
    }
    AfxTraceTime("layers: no catalogue at %s and none shipped", path);
    return FALSE;
}

namespace {

// A layer's effects and display values as the catalogue keeps them (the
// shown flag has its own key). Missing keys keep the defaults.
void ReadLayerEffects(const QJsonObject& o, CLayerState& state)
{
    if (o.isEmpty())
        return;
    // Colours are hexadecimal text in ARGB order, as in "ff336699". Text that does not parse
    // leaves the colour unchanged.
    auto colour = [&](const char* key, Gdiplus::Color& c) {
        bool ok = false;
        const uint value = o.value(key).toString().toUInt(&ok, 16);
        if (ok)
            c = Gdiplus::Color(ARGB(value));
    };
    // Flags are brought to 0 or 1, so a 5 in the file reads as 1. The present value of state
    // serves as the default for a missing key.
    state.m_bColorKey = o.value("colorKey").toInt(state.m_bColorKey) ? 1 : 0;
    colour("colorKeyLow", state.m_colorKeyLow);
    colour("colorKeyHigh", state.m_colorKeyHigh);
    state.m_bGamma = o.value("gamma").toInt(state.m_bGamma) ? 1 : 0;
    const double gamma = o.value("gammaValue").toDouble(state.m_fGamma);
    // A gamma outside the open range 0.01 to 100 is ignored and not clamped, so the value already
    // in state stays.
    state.m_fGamma = float(gamma > 0.01 && gamma < 100 ? gamma : state.m_fGamma);
    state.m_bOpacity = o.value("opacity").toInt(state.m_bOpacity) ? 1 : 0;
    // Clamped before the cast: 300 becomes 255, where the cast alone would wrap it to 44.
    state.m_nOpacity = BYTE(std::clamp(o.value("opacityValue").toInt(state.m_nOpacity), 0, 255));
    state.m_bGrey = o.value("grey").toInt(state.m_bGrey) ? 1 : 0;
    state.m_bInverse = o.value("inverse").toInt(state.m_bInverse) ? 1 : 0;
    state.m_bRaised = o.value("raised").toInt(state.m_bRaised) ? 1 : 0;
    state.m_nValue2 = o.value("smooth").toInt(state.m_nValue2) ? 1 : 0;
}

// The counterpart of ReadLayerEffects: keys and number formats must match there, or a saved value
// falls back to its default on the next load.
QJsonObject WriteLayerEffects(const CLayerState& state)
{
    QJsonObject o;
    o["colorKey"] = state.m_bColorKey;
    o["colorKeyLow"] = QString::number(state.m_colorKeyLow.GetValue(), 16);
    o["colorKeyHigh"] = QString::number(state.m_colorKeyHigh.GetValue(), 16);
    o["gamma"] = state.m_bGamma;
    o["gammaValue"] = double(state.m_fGamma);
    o["opacity"] = state.m_bOpacity;
    o["opacityValue"] = int(state.m_nOpacity);
    o["grey"] = state.m_bGrey;
    o["inverse"] = state.m_bInverse;
    o["raised"] = state.m_bRaised;
    o["smooth"] = state.m_nValue2;
    return o;
}

} // namespace

// Fills only the catalogue passed in and touches no member, so it needs no lock. Unusable entries
// are traced and skipped; only a file that cannot be opened or parsed fails the whole read.
CLayerMgr::READ_RESULT CLayerMgr::ReadCatalogue(const char* path, CATALOGUE& catalogue, CString& why)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        why = "cannot open";
        return READ_NO_FILE;
    }
    QJsonObject root;
    if (!ParseCatalogue(file.readAll(), root, why))
        return READ_NO_PARSE;
    for (const QJsonValue& v : root.value("companies").toArray())
        catalogue.companies.push_back(CString(v.toString().toUtf8().constData()));

    std::set<int> ids, indices;
    int entry = 0;
    for (const QJsonValue& v : root.value("layers").toArray()) {
        // Counts skipped entries too, so the traced number is the entry's place in the file,
        // starting at 1.
        ++entry;
        auto s = std::make_shared<MAPSERVER>();
        CString reason;
        if (!ReadServer(v.toObject(), *s, reason)) {
            AfxTraceTime("layers: entry %d skipped: %s", entry, reason.GetString());
            continue;
        }
        // Ids and map indices are lookup keys, so each may occur once; on a clash the entry that
        // came first stays. Address sources take part in this check as well.
        if (!ids.insert(s->id).second || !indices.insert(s->index).second) {
            AfxTraceTime("layers: entry %d skipped: id %d or map index %d used twice", entry, s->id, s->index);
            continue;
        }
        if (s->kind == MAPSERVER_KIND_ADDRESS) {
            // Found by its id and map index, never drawn.
            catalogue.addrLayers.push_back(std::move(s));
            continue;
        }
        CLayerState state;
        LayerShown(state) = v.toObject().value("shown").toInt(0) ? 1 : 0;
        ReadLayerEffects(v.toObject().value("effects").toObject(), state);
        // Must go together with the push into servers below, as the same position in both lists
        // has to mean the same layer.
        catalogue.layers.push_back(state);
        // A drawn layer with the address flag is in both lists, and the two share one MAPSERVER
        // object.
        if (s->address)
            catalogue.addrLayers.push_back(s);
        catalogue.servers.push_back(std::move(s));
    }
    // The display order names layer ids; missing ones follow in catalogue order.
    std::vector<bool> placed(catalogue.servers.size(), false);
    // Turns ids into positions. With layers 10, 20, 30 and the order 30, 99, 30, the unknown 99
    // and the second 30 are dropped, giving 2; the loop after this adds 0 and 1. The result 2, 0,
    // 1 holds each position exactly once, which the users of order rely on.
    for (const QJsonValue& v : root.value("order").toArray()) {
        const int id = v.toInt(-1);
        for (size_t pos = 0; pos < catalogue.servers.size(); ++pos)
            if (catalogue.servers[pos]->id == id && !placed[pos]) {
                catalogue.order.push_back(int(pos));
                placed[pos] = true;
            }
    }
    for (size_t i = 0; i < catalogue.servers.size(); ++i)
        if (!placed[i])
            catalogue.order.push_back(int(i));
    return READ_OK;
}

// Returns the number of drawn layers, which is 0 after a failed read; why tells that apart from a
// catalogue without layers.
int CLayerMgr::LoadLayers(const char* path, CString* why)
{
    CString reason;
    Load(path, reason);
    if (why)
        *why = reason;
    return GetLayerCount();
}

CLayerMgr::READ_RESULT CLayerMgr::Load(const char* path, CString& why)
{
    // Read and parsed before the lock is taken, so other threads keep using the old catalogue
    // until the swap. A failed read swaps in an empty one.
    CATALOGUE catalogue;
    why.Empty();
    const READ_RESULT result = ReadCatalogue(path, catalogue, why);
    if (result != READ_OK)
        AfxTraceTime("layers: %s: %s", path, why.GetString());
    CSingleLock lock(&m_lock, TRUE);
    // Only a file that was read may be written back.
    m_strPath = result == READ_OK ? CString(path) : CString();
    m_catalogue = std::move(catalogue);
    // Parallel to addrLayers, so it is sized anew with each load; all address sources start
    // enabled.
    m_addrEnabled.assign(m_catalogue.addrLayers.size(), 1);
    m_bChanged = 0;
    return result;
}

BOOL CLayerMgr::SaveLayers()
{
    CSingleLock lock(&m_lock, TRUE);
    if (m_strPath.IsEmpty())
        return FALSE;
    QFile in(QString::fromUtf8(m_strPath.GetString()));
    if (!in.open(QIODevice::ReadOnly))
        return FALSE;
    // Starts from the file's present content, not from memory, so keys this program does not know
    // survive. In the layer entries only shown and effects are replaced.
    QJsonObject root;
    CString why;
    if (!ParseCatalogue(in.readAll(), root, why)) {
        // Changed on disk since it was read: the user's edit wins.
        AfxTraceTime("layers: %s no longer parses (%s): not saved", m_strPath.GetString(), why.GetString());
        return FALSE;
    }
    in.close();
    QJsonArray layers = root.value("layers").toArray();
    for (int i = 0; i < layers.size(); ++i) {
        QJsonObject o = layers[i].toObject();
        const int pos = FindPos(o.value("id").toInt(-1));
        // Address sources and entries that are not among the drawn layers stay as they are in the
        // file.
        if (pos < 0)
            continue;
        o["shown"] = LayerShown(m_catalogue.layers[size_t(pos)]);
        o["effects"] = WriteLayerEffects(m_catalogue.layers[size_t(pos)]);
        // o is a copy, so it has to be put back into the array, and the array into root below.
        layers[i] = o;
    }
    root["layers"] = layers;
    QJsonArray order;
    // Saved as ids, because positions shift when someone adds or removes entries in the file.
    for (int pos : m_catalogue.order)
        order.append(m_catalogue.servers[size_t(pos)]->id);
    root["order"] = order;
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a failed
    // write leaves the old catalogue whole.
    QSaveFile out(QString::fromUtf8(m_strPath.GetString()));
    if (!out.open(QIODevice::WriteOnly))
        return FALSE;
    out.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    return out.commit() ? TRUE : FALSE;
}

CString CLayerMgr::GetPath() const
{
    CSingleLock lock(&m_lock, TRUE);
    return m_strPath;
}

int CLayerMgr::GetLayerCount() const
{
    CSingleLock lock(&m_lock, TRUE);
    return int(m_catalogue.servers.size());
}

// Looks up the map index, not the id or position. Drawn layers come first, then address sources;
// null if neither has it. The shared pointer stays valid for the caller after a reload.
MAPSERVER_PTR CLayerMgr::GetMapServer(int index) const
{
    CSingleLock lock(&m_lock, TRUE);
    for (const MAPSERVER_PTR& s : m_catalogue.servers)
        if (s->index == index)
            return s;
    for (const MAPSERVER_PTR& s : m_catalogue.addrLayers)
        if (s->index == index)
            return s;
    return nullptr;
}

MAPSERVER_PTR CLayerMgr::GetMapServerById(int id) const
{
    // Answered without the lock, since m_imageLayer is set in the constructor and not changed by a
    // load.
    if (id == MAPSERVER_ID_IMAGE_LAYER)
        return m_imageLayer;
    CSingleLock lock(&m_lock, TRUE);
    const int pos = FindPos(id);
    if (pos >= 0)
        return m_catalogue.servers[size_t(pos)];
    for (const MAPSERVER_PTR& s : m_catalogue.addrLayers)
        if (s->id == id)
            return s;
    return nullptr;
}

// pos counts in catalogue order, not display order; GetDisplayOrder gives the positions as
// displayed.
MAPSERVER_PTR CLayerMgr::GetLayer(int pos) const
{
    CSingleLock lock(&m_lock, TRUE);
    if (pos < 0 || size_t(pos) >= m_catalogue.servers.size())
        return nullptr;
    return m_catalogue.servers[size_t(pos)];
}

int CLayerMgr::GetLayerPos(int id) const
{
    CSingleLock lock(&m_lock, TRUE);
    return FindPos(id);
}

// Takes no lock itself, so the caller must hold m_lock. Searches drawn layers only: an id found
// solely among the address sources gives -1, as does the image layer's.
int CLayerMgr::FindPos(int id) const
{
    for (size_t i = 0; i < m_catalogue.servers.size(); ++i)
        if (m_catalogue.servers[i]->id == id)
            return int(i);
    return -1;
}

void CLayerMgr::GetEnableLayers(CUIntArray& ids) const
{
    ids.RemoveAll();
    for (int id : GetEnableLayers())
        ids.Add(UINT(id));
}

// Returns a copy; a change to it takes effect only through SetLayerState. A position out of range
// gives a default state.
CLayerState CLayerMgr::GetLayerState(int pos) const
{
    CSingleLock lock(&m_lock, TRUE);
    if (pos < 0 || pos >= int(m_catalogue.layers.size()))
        return CLayerState();
    return m_catalogue.layers[size_t(pos)];
}

// Replaces the whole state, shown flag included, so start from GetLayerState to change a single
// value.
BOOL CLayerMgr::SetLayerState(int pos, const CLayerState& state)
{
    CSingleLock lock(&m_lock, TRUE);
    if (pos < 0 || pos >= int(m_catalogue.layers.size()))
        return FALSE;
    m_catalogue.layers[size_t(pos)] = state;
    m_bChanged = 1;
    return TRUE;
}

std::vector<int> CLayerMgr::GetEnableLayers() const
{
    CSingleLock lock(&m_lock, TRUE);
    std::vector<int> ids;
    // Walking order instead of servers returns the ids in display order.
    for (int pos : m_catalogue.order)
        if (LayerShown(m_catalogue.layers[size_t(pos)]))
            ids.push_back(m_catalogue.servers[size_t(pos)]->id);
    return ids;
}

// ids is the complete set: a layer not named in it is hidden, and an unknown id is ignored. With
// layers 10, 20, 30 the list 30, 10 gives the flags 1, 0, 1; the display order does not change.
void CLayerMgr::EnableLayers(const std::vector<int>& ids)
{
    CSingleLock lock(&m_lock, TRUE);
    for (size_t i = 0; i < m_catalogue.servers.size(); ++i)
        LayerShown(m_catalogue.layers[i]) =
            std::find(ids.begin(), ids.end(), m_catalogue.servers[i]->id) != ids.end() ? 1 : 0;
    m_bChanged = 1;
}

std::vector<int> CLayerMgr::GetDisplayOrder() const
{
    CSingleLock lock(&m_lock, TRUE);
    return m_catalogue.order;
}

// Accepts only a rearrangement of all positions, because other methods index servers and layers
// with these values unchecked. For three layers 2, 0, 1 passes; 0, 0, 2 fails in the loop and 0, 1
// on its size.
BOOL CLayerMgr::SetDisplayOrder(const std::vector<int>& positions)
{
    CSingleLock lock(&m_lock, TRUE);
    std::vector<int> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i] != int(i))
            return FALSE;
    if (sorted.size() != m_catalogue.servers.size())
        return FALSE;
    m_catalogue.order = positions;
    m_bChanged = 1;
    return TRUE;
}

// Entries follow catalogue order, and the command number is ID_LAYER_FIRST plus the position,
// which GetLayerFromCommand turns back. A menu built before a reload may therefore point to other
// layers.
int CLayerMgr::AddLayerMenu(QMenu* menu) const
{
    if (!menu)
        return 0;
    CSingleLock lock(&m_lock, TRUE);
    const int count = std::min(int(m_catalogue.servers.size()), MAX_MENU_LAYERS);
    for (int i = 0; i < count; ++i) {
        QAction* action = menu->addAction(QString::fromUtf8(m_catalogue.servers[size_t(i)]->name.GetString()));
        action->setCheckable(true);
        action->setChecked(LayerShown(m_catalogue.layers[size_t(i)]) != 0);
        action->setData(int(ID_LAYER_FIRST) + i);
        action->setObjectName(QString::number(ID_LAYER_FIRST + UINT(i)));
    }
    return count;
}

MAPSERVER_PTR CLayerMgr::GetLayerFromCommand(UINT command) const
{
    // Tested before the subtraction, which is unsigned and would wrap to a huge position.
    if (command < ID_LAYER_FIRST)
        return nullptr;
    const size_t pos = command - ID_LAYER_FIRST;
    CSingleLock lock(&m_lock, TRUE);
    // Applies the same limit as the menu, so a command number past the layers' range is not taken
    // for a layer.
    if (pos >= m_catalogue.servers.size() || pos >= size_t(MAX_MENU_LAYERS))
        return nullptr;
    return m_catalogue.servers[pos];
}

void CLayerMgr::SetLayers(CTreeCtrlEx* tree, CImageList* images)
{
    if (!tree)
        return;
    CSingleLock lock(&m_lock, TRUE);
    tree->DeleteAllItems();
    if (images)
        tree->SetImageList(images);
    const std::vector<CString>& companies = m_catalogue.companies;
    // One slot per company and a last one for layers whose company number is out of range: with 3
    // companies, number 7 goes to slot 3.
    std::vector<HTREEITEM> groups(companies.size() + 1, nullptr);
    for (int pos : m_catalogue.order) {
        const MAPSERVER& s = *m_catalogue.servers[size_t(pos)];
        const size_t group = s.company >= 0 && size_t(s.company) < companies.size() ? size_t(s.company)
                                                                                     : companies.size();
        // A group is made when its first layer turns up, so companies without layers get no node
        // and the groups follow the display order.
        if (!groups[group]) {
            const CString name = group < companies.size() ? companies[group] : CString("其他");
            groups[group] = tree->InsertItem(name, LAYER_IMAGE_GROUP, LAYER_IMAGE_GROUP);
        }
        const int image = LayerShown(m_catalogue.layers[size_t(pos)]) ? LAYER_IMAGE_SHOWN : LAYER_IMAGE_HIDDEN;
        HTREEITEM item = tree->InsertItem(s.name, image, image, groups[group]);
        // Each item points into m_catalogue.layers, so the tree must be filled again after a load
        // replaces that list. GetLayerPos turns the pointer back into a position.
        tree->SetItemData(item, LPARAM(&m_catalogue.layers[size_t(pos)]));
    }
    for (HTREEITEM g : groups)
        if (g)
            tree->Expand(g);
}

// Works out the position from the address, so it needs a pointer such as SetLayers stores in the
// tree. A null pointer, or the address of a copy from GetLayerState, lies outside the list and
// gives -1.
int CLayerMgr::GetLayerPos(const CLayerState* state) const
{
    CSingleLock lock(&m_lock, TRUE);
    const std::vector<CLayerState>& layers = m_catalogue.layers;
    if (layers.empty() || state < layers.data() || state >= layers.data() + layers.size())
        return -1;
    return int(state - layers.data());
}

CString CLayerMgr::GetLayerName(const MAPSERVER* server) const
{
    return server ? server->name : CString();
}

CString CLayerMgr::GetCompanyName(int company) const
{
    CSingleLock lock(&m_lock, TRUE);
    if (company < 0 || size_t(company) >= m_catalogue.companies.size())
        return CString();
    return m_catalogue.companies[size_t(company)];
}

// TRUE for pure address sources and for drawn layers that also carry the address flag.
BOOL CLayerMgr::IsAddressLayer(int id) const
{
    CSingleLock lock(&m_lock, TRUE);
    for (const MAPSERVER_PTR& s : m_catalogue.addrLayers)
        if (s->id == id)
            return TRUE;
    return FALSE;
}

// Entry i belongs to flag i of GetAddrEnabled. The two calls lock separately, so a load between
// them can change the lists.
std::vector<MAPSERVER_PTR> CLayerMgr::GetAddrLayers() const
{
    CSingleLock lock(&m_lock, TRUE);
    return m_catalogue.addrLayers;
}

std::vector<int> CLayerMgr::GetAddrEnabled() const
{
    CSingleLock lock(&m_lock, TRUE);
    return m_addrEnabled;
}

// A short list switches off the rest and surplus values are ignored: with three sources, a single
// 1 gives 1, 0, 0. SaveLayers does not write these flags.
void CLayerMgr::SetAddrEnabled(const std::vector<int>& enabled)
{
    CSingleLock lock(&m_lock, TRUE);
    m_addrEnabled.assign(m_catalogue.addrLayers.size(), 0);
    for (size_t i = 0; i < m_addrEnabled.size() && i < enabled.size(); ++i)
        m_addrEnabled[i] = enabled[i] ? 1 : 0;
    m_bChanged = 1;
}

// Non-zero once a setter here has changed states, order or address flags. Load sets it back to 0;
// SaveLayers leaves it as it is.
int CLayerMgr::GetChanged() const
{
    CSingleLock lock(&m_lock, TRUE);
    return m_bChanged;
}

void CLayerMgr::PrintIndex() const
{
    CSingleLock lock(&m_lock, TRUE);
    // Traces the layers in display order, so the first number is the place in that order, counted
    // from 0, and not the catalogue position.
    for (size_t i = 0; i < m_catalogue.order.size(); ++i) {
        const size_t pos = size_t(m_catalogue.order[i]);
        const MAPSERVER& s = *m_catalogue.servers[pos];
        AfxTraceTime("layer %d: id %d index %d scheme %d shown %d %s", int(i), s.id, s.index, s.coord,
                     LayerShown(m_catalogue.layers[pos]), s.name.GetString());
    }
}
