// The KML and KMZ reader of CDlgKmz.

#include "transfile/DlgKmz.h"
#include "transfile/KmlText.h"
#include "transfile/KmzArchive.h"
#include "transfile/ShpFileBase.h"
#include "transfile/TrackText.h"
#include "transfile/XmlStream.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "opt/Option.h"
#include "opt/Unzip.h"
#include "paintkit/GdiFont.h"
#include "planview/DILines.h"
#include "planview/DIPicture.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "planview/kml_style_id.h"
#include "win/MessageBox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <sys/stat.h>

namespace {

// A reserve past this is left to the heap's own growth.
constexpr uintmax_t kMostReserved = 256u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool StartsWith(const char* p, const char* end, std::string_view text)
{
    return size_t(end - p) >= text.size() && std::memcmp(p, text.data(), text.size()) == 0;
}

// The first occurrence of text in [p, end), or null.
const char* Find(const char* p, const char* end, std::string_view text)
{
    if (!p || p >= end)
        return nullptr;
    std::string_view range(p, size_t(end - p));
    const size_t at = range.find(text);
    return at == std::string_view::npos ? nullptr : p + at;
}

// The element name followed by '>' or by attributes.
bool StartsWithTag(const char* p, const char* end, std::string_view name)
{
    if (!StartsWith(p, end, name) || p + name.size() >= end)
        return false;
    const char next = p[name.size()];
    return next == '>' || IsBlank(next) || next == '/';
}

// A number as the C library reads it from p, never reading at or past end.
double NumberAt(const char* p, const char* end)
{
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* q = p;
    while (q < end && *q != ',' && *q != '<' && !IsBlank(*q))
        ++q;
    return ParseDoubleC(std::string(p, q).c_str());
}

bool ReadWholeFile(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size >= INT_MAX)
        return false;
    in.seekg(0);
    out.resize(size_t(size));
    return bool(in.read(out.data(), size));
}

CString LowerExt(const char* path)
{
    CString ext = GetFileExt(path);
    ext.MakeLower();
    return ext;
}

CString FolderOf(const char* path)
{
    return CString((QFileInfo(QString::fromUtf8(path)).absolutePath() + "/").toUtf8().constData());
}

bool FileExists(const CString& path) { return !path.IsEmpty() && QFileInfo(QString::fromUtf8(path.GetString())).isFile(); }

// The folder every KMZ read unpacks into: its own, removed with everything in
// it when the read ends, so two reads at once keep each other's pictures.
std::unique_ptr<QTemporaryDir> MakeUnpackFolder()
{
    CString temp = theOption && !theOption->m_strTempPath.IsEmpty() ? theOption->m_strTempPath
                                                                     : CString((QDir::tempPath() + "/").toUtf8().constData());
    CreatePath(temp);
    auto dir = std::make_unique<QTemporaryDir>(QString::fromUtf8((temp + "kmz-XXXXXX").GetString()));
    if (!dir->isValid())
        return nullptr;
    return dir;
}

// A file of the read's own temporary folder: gone when the read ends, so
// not synced to the disk (2,000 icons would wait for 2,000 syncs).
bool WriteTemporaryFile(const CString& path, const std::string& bytes)
{
    std::ofstream out(path.GetString(), std::ios::binary | std::ios::trunc);
    return out.write(bytes.data(), std::streamsize(bytes.size())) && out.flush();
}

// An archive refused as a whole (too large unpacked, or a zip bomb) is told;
// one that is merely unreadable is not.
void TellRefusedArchive(const char* path, const CKmzArchive& zip)
{
    if (zip.Refusal().empty())
        return;
    CString text;
    text.Format("无法导入 %s：%s", path, zip.Refusal().c_str());
    TellImportProblem(text, MB_OK | MB_ICONWARNING);
}

// A KML ring repeats its first vertex at its end; a polygon item's ring is
// closed by itself.
void DropClosingVertex(std::vector<CVec3Temp<double>>& points)
{
    if (points.size() > 1 && points.back().x == points.front().x && points.back().y == points.front().y)
        points.pop_back();
}

} // namespace

void ParseKmlCoords(const char* begin, const char* end, std::vector<CVec3Temp<double>>& points)
{
    if (!begin)
        return;
    if (!end) {
        const char* open = std::strstr(begin, "<coordinates>");
        if (!open)
            return;
        begin = open + 13;
        end = std::strstr(begin, "</coordinates>");
        if (!end)
            return;
    }
    // Numbers joined by commas make one tuple, blanks around a comma
    // included ("116.3, 39.9 116.4, 40.0" is two pairs); blanks alone
    // separate tuples. A tuple of one number ends the text.
    const char* p = begin;
    while (p < end) {
        double v[3] = {0, 0, 0};
        int n = 0;
        for (;;) {
            while (p < end && IsBlank(*p))
                ++p;
            if (p >= end)
                break;
            const double number = NumberAt(p, end);
            while (p < end && *p != ',' && !IsBlank(*p))
                ++p;
            if (n < 3)
                v[n] = number;
            ++n;
            const char* q = p;
            while (q < end && IsBlank(*q))
                ++q;
            if (q >= end || *q != ',')
                break;
            p = q + 1;
        }
        if (n == 0)
            return;
        if (n < 2)
            return;
        points.emplace_back(v[0], v[1], v[2]);
    }
}

void KMZ_PLACE::Clean()
{
    const auto trim = [](CString& text) {
        const std::string& s = text.str();
        if (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front()))
                           || std::isspace(static_cast<unsigned char>(s.back()))))
            text.Trim();
    };
    trim(name);
    trim(description);
    // One pass, writing only from the first change on: a track's row can
    // hold a million tuples.
    std::string& text = coords.str();
    size_t in = 0;
    bool space = false;
    for (; in < text.size(); ++in) {
        const char c = text[in];
        if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && space))
            break;
        space = c == ' ';
    }
    size_t out = in;
    for (; in < text.size(); ++in) {
        char c = text[in];
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
        if (c == ' ' && space)
            continue;
        space = c == ' ';
        text[out++] = c;
    }
    text.resize(out);
    trim(coords);
}

void KMZ_PLACE::GetCoords(std::vector<CVec3Temp<double>>& points) const
{
    ParseKmlCoords(coords.GetString(), coords.GetString() + coords.GetLength(), points);
}

// The entries of a KMZ archive standing for the files of its unpack folder:
// an entry is read when a picture needs it (most never are, or once), and
// written into the folder only for a reader that takes a file.
struct KMZ_ENTRIES {
    KMZ_ENTRIES(CKmzArchive& archive, std::string unpackFolder) : zip(archive), folder(std::move(unpackFolder))
    {
        const auto& entries = zip.Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (CKmzArchive::IsKmlName(entries[i].name) || entries[i].size == 0)
                continue;
            const std::string rel = SafeEntryPath(entries[i].name);
            if (rel.empty())
                AfxTraceTime("KMZ entry %s leads out of its folder, not read", entries[i].name.c_str());
            else
                byPath[rel] = i; // a later entry of the same name replaces an earlier one
        }
    }
    // Whether a path of the folder stands for an entry that reads whole.
    bool Has(const CString& path)
    {
        const READ* entry = Find(path, false);
        return entry && !entry->bad;
    }
    // The entry's bytes, moved out (a later use reads the entry again);
    // false when the path stands for no entry that reads whole.
    bool Take(const CString& path, std::string& bytes)
    {
        READ* entry = Find(path, true);
        if (!entry || entry->bad)
            return false;
        bytes = std::move(entry->bytes);
        entry->taken = true;
        return true;
    }
    // Writes the entry of a path into the folder; false when there is none.
    bool Unpack(const CString& path)
    {
        if (written.count(path.str()))
            return true;
        const READ* entry = Find(path, true);
        if (!entry || entry->bad)
            return false;
        written.insert(path.str());
        if (CreatePath(path) && WriteTemporaryFile(path, entry->bytes))
            return true;
        AfxTraceTime("KMZ entry %s could not be written", path.GetString());
        return false;
    }

private:
    struct READ {
        std::string bytes;
        bool bad = false;   // missing or damaged
        bool taken = false; // bytes moved out
    };
    // The entry a path of the folder stands for, read at its first use (and
    // again when its bytes are wanted after they were taken); null for a
    // path outside the folder or of no entry.
    READ* Find(const CString& path, bool wantBytes)
    {
        const std::string& p = path.str();
        if (p.size() <= folder.size() || p.compare(0, folder.size(), folder) != 0)
            return nullptr;
        const auto entry = byPath.find(p.substr(folder.size()));
        if (entry == byPath.end())
            return nullptr;
        auto [at, added] = read.try_emplace(entry->first);
        READ& r = at->second;
        if (added || (wantBytes && r.taken)) {
            r.taken = false;
            if (!zip.Read(entry->second, r.bytes)) {
                AfxTraceTime("KMZ entry %s refused or damaged", zip.Entries()[entry->second].name.c_str());
                r.bad = true;
            }
        }
        return &r;
    }

public:
    CKmzArchive& zip;
    const std::string folder; // with its trailing '/'
    std::unordered_map<std::string, size_t> byPath;
    std::unordered_map<std::string, READ> read;
    std::unordered_set<std::string> written;
};

void CDlgKmz::ParseKmz(const char* path, std::vector<CDI_Base*>& items, unsigned long mask, std::string* told)
{
    if (!path)
        return;
    XML_PROBLEM problem;
    ParseKmzFile(path, items, mask, problem);
    if (told && !problem.empty())
        *told = problem.Text(path);
}

void CDlgKmz::ParseKmzFile(const char* path, std::vector<CDI_Base*>& items, unsigned long mask, XML_PROBLEM& problem)
{
    const CString ext = LowerExt(path);
    if (ext == "kml") {
        ParseKmlFile(path, items, mask, &problem);
        return;
    }
    if (ext != "kmz")
        return;
    CKmzArchive zip;
    if (!zip.Open(path)) {
        TellRefusedArchive(path, zip);
        return;
    }
    auto unpack = MakeUnpackFolder();
    if (!unpack)
        return;
    KMZ_ENTRIES files(zip, (unpack->path() + "/").toUtf8().toStdString());
    const CString folder = files.folder.c_str();
    const auto& entries = zip.Entries();
    std::string bytes;
    size_t last = entries.size();
    for (size_t i = 0; i < entries.size(); ++i)
        if (CKmzArchive::IsKmlName(entries[i].name) && entries[i].size != 0)
            last = i;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!CKmzArchive::IsKmlName(entries[i].name) || entries[i].size == 0)
            continue;
        if (!zip.Read(i, bytes)) {
            AfxTraceTime("KMZ %s: entry %s refused or damaged", path, entries[i].name.c_str());
            continue;
        }
        // After the last document nothing reads the unpacked files again.
        ParseKmlData(bytes.data(), int(bytes.size()), items, mask, folder, &files,
                     i == last ? std::function<void()>([&unpack] { unpack.reset(); }) : nullptr, &problem);
    }
}

CString CDlgKmz::KmzPictureStore()
{
    const CString program = theOption && !theOption->m_strExePath.IsEmpty() ? theOption->m_strExePath : GetProgramFolder();
    return program + "pictures/";
}

namespace {

// The picture store's name for a picture: its content's hash and its extension.
CString StoredPictureName(const std::string& bytes, const CString& file)
{
    // The extension the picture readers go by; anything else is no part of a name.
    std::string ext = LowerExt(file).str();
    if (ext.empty() || ext.size() > 5 || ext.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
        ext = "img";
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())),
                                                     QCryptographicHash::Sha1)
                                .toHex();
    return CDlgKmz::KmzPictureStore() + hash.constData() + "." + ext.c_str();
}

// A stored copy is named by its content: one of the right size is taken as
// it is (a copy cut short, as a crash can leave one, is written again).
bool StoredPictureIntact(const CString& target, size_t size)
{
    struct stat st {};
    return ::stat(target.GetString(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == uint64_t(size);
}

} // namespace

CString CDlgKmz::StorePicture(const CString& file)
{
    std::string bytes;
    if (!ReadWholeFile(file.GetString(), bytes))
        return CString();
    const CString target = StoredPictureName(bytes, file);
    if (StoredPictureIntact(target, bytes.size()))
        return target;
    if (!CreatePath(target) || !FileBufferWrite(bytes.data(), bytes.size(), target)) {
        AfxTraceTime("KMZ picture %s could not be kept in %s", file.GetString(), target.GetString());
        return CString();
    }
    return target;
}

namespace {

// KML's own elements and Google's extensions; a prefix left undeclared
// (some writers emit "kml:" or "gx:" without declaring it) counts as none.
bool IsKml(std::string_view ns) { return ns.empty() || ns.find("kml") != std::string_view::npos; }

std::string_view AttributeOf(const std::vector<XML_ATTRIBUTE>& attributes, std::string_view name, bool& found)
{
    for (const XML_ATTRIBUTE& a : attributes)
        if (a.name == name) {
            found = true;
            return a.value;
        }
    found = false;
    return std::string_view();
}

std::string WithoutHash(std::string_view ref)
{
    if (!ref.empty() && ref[0] == '#')
        ref.remove_prefix(1);
    return std::string(ref);
}

// The items of one KML document, as the scanner before this reader made
// them: one current name, style reference and text style that later
// geometries take, whatever Placemark or Folder they are in.
class KmlItemReader : public CXmlHandler {
public:
    KmlItemReader(std::vector<CDI_Base*>& items, unsigned long mask, const char* folder, KMZ_ENTRIES* archive)
        : m_items(items), m_first(items.size()), m_mask(mask), m_folder(folder ? folder : ""), m_archive(archive)
    {
    }

    void Start(std::string_view local, std::string_view ns, const std::vector<XML_ATTRIBUTE>& attributes) override
    {
        if (m_styleDepth > 0) {
            ++m_styleDepth;
            m_styleText.append("<").append(local).append(">");
            return;
        }
        if (!IsKml(ns))
            return;
        if (m_inStyleMap || m_overlay) {
            if (m_overlay && local == "Icon")
                m_overlaySawIcon = true;
            return;
        }
        bool found = false;
        if (local == "Style") {
            m_styleId = std::string(AttributeOf(attributes, "id", found));
            m_styleHasId = found;
            m_styleDepth = 1;
            m_styleText.clear();
        } else if (local == "StyleMap") {
            m_inStyleMap = true;
            m_mapId = std::string(AttributeOf(attributes, "id", found));
            if (found)
                m_name = m_mapId.c_str();
            m_mapRef.clear();
            m_mapHasRef = false;
        } else if (local == "Point" && (m_mask & KMZ_IMPORT_POINT)) {
            BeginGeometry(POINT);
        } else if (local == "LineString" && (m_mask & KMZ_IMPORT_LINE)) {
            BeginGeometry(LINE);
        } else if (local == "Polygon" && (m_mask & KMZ_IMPORT_POLYGON)) {
            BeginGeometry(POLYGON);
        } else if (local == "GroundOverlay" && (m_mask & KMZ_IMPORT_OVERLAY)) {
            m_overlay = true;
            m_overlaySawIcon = false;
            m_overlayHasName = false;
            m_href.reset();
            for (auto& bound : m_bounds)
                bound.reset();
        }
    }

    void End(std::string_view local, std::string_view ns, std::string_view text) override
    {
        if (m_styleDepth > 0) {
            m_styleText.append(text).append("</").append(local).append(">");
            if (--m_styleDepth == 0)
                EndStyle();
            return;
        }
        if (!IsKml(ns))
            return;
        if (m_inStyleMap) {
            if (local == "styleUrl" && !m_mapHasRef) {
                m_mapRef = WithoutHash(text);
                m_mapHasRef = true;
            } else if (local == "StyleMap") {
                m_inStyleMap = false;
                if (m_mapHasRef)
                    m_styleMaps[m_mapId] = m_mapRef;
            }
            return;
        }
        if (m_overlay) {
            EndInOverlay(local, text);
            return;
        }
        if (m_geometry != NONE) {
            if (local == "coordinates" && !m_coordsTaken) {
                ParseKmlCoords(text.data(), text.data() + text.size(), m_points);
                m_coordsTaken = true;
            } else if ((m_geometry == POINT && local == "Point") || (m_geometry == LINE && local == "LineString")
                       || (m_geometry == POLYGON && local == "Polygon")) {
                EndGeometry();
            }
            return;
        }
        if (local == "name") {
            m_name = CString(text);
            m_activeDefault = nullptr;
        } else if (local == "styleUrl") {
            m_styleRef = Reference(WithoutHash(text));
        } else if (local == "GGFont") {
            m_pendingFont = std::make_unique<CGdiFont>("黑体", 12, Gdiplus::Color(0xffc80000));
            m_pendingFont->SetData(std::string(text).c_str());
        } else if (local == "GGText") {
            const size_t c1 = text.find(',');
            const size_t c2 = c1 == std::string_view::npos ? c1 : text.find(',', c1 + 1);
            if (c2 == std::string_view::npos) {
                m_stopped = true; // as before: a size without its angle ends the read
                return;
            }
            const char* p = text.data();
            m_textWidth = float(NumberAt(p, p + text.size()));
            m_textHeight = float(NumberAt(p + c1 + 1, p + text.size()));
            m_angle = float(NumberAt(p + c2 + 1, p + text.size()));
        }
    }

    void Restart() override
    {
        for (size_t i = m_first; i < m_items.size(); ++i)
            delete m_items[i];
        m_items.resize(m_first);
        m_styles.clear();
        m_styleMaps.clear();
        m_defaultStyle = _kml_style_id();
        m_defaultRead = false;
        m_activeDefault = nullptr;
        m_pending.clear();
        m_pendingFont.reset();
        m_name.Empty();
        m_references.assign(1, std::string());
        m_referenceIndex.clear();
        m_styleRef = 0;
        m_textWidth = m_textHeight = m_angle = 0;
        m_styleDepth = 0;
        m_inStyleMap = m_overlay = m_stopped = false;
        m_geometry = NONE;
        m_toStore.clear();
        m_queued.clear();
        m_kept.clear();
    }

    bool Stopped() const override { return m_stopped; }

    // Styles the items that waited for their style; the pictures found are
    // written into the picture store (after beforeStore).
    void Finish(const std::function<void()>& beforeStore)
    {
        if (beforeStore)
            beforeStore();
        Flush();
        // Each reference looked up once: the first style of its id, through
        // a style map when one has the reference as its id.
        std::unordered_map<std::string, _kml_style_id*> byId; // the first style of each id
        for (auto& record : m_styles)
            byId.emplace(record->id.str(), record.get());
        std::vector<_kml_style_id*> styleOf(m_references.size(), nullptr);
        for (size_t r = 0; r < m_references.size(); ++r) {
            const std::string* ref = &m_references[r];
            if (ref->empty()) {
                styleOf[r] = m_defaultRead ? &m_defaultStyle : nullptr;
                continue;
            }
            if (auto mapped = m_styleMaps.find(*ref); mapped != m_styleMaps.end())
                ref = &mapped->second;
            if (const auto found = byId.find(*ref); found != byId.end())
                styleOf[r] = found->second;
        }
        for (const PENDING& p : m_pending) {
            _kml_style_id* style = styleOf[p.reference];
            if (style)
                p.item->SetKmlStyle(style);
        }
        m_pending.clear();
    }

private:
    enum GEOMETRY { NONE, POINT, LINE, POLYGON };

    void BeginGeometry(GEOMETRY kind)
    {
        m_geometry = kind;
        m_coordsTaken = false;
        m_points.clear();
    }

    void Style(CDI_Base* item)
    {
        if (m_activeDefault)
            item->SetKmlStyle(m_activeDefault);
        else
            m_pending.push_back({item, m_styleRef});
    }

    void EndGeometry()
    {
        const GEOMETRY kind = m_geometry;
        m_geometry = NONE;
        if (kind == POLYGON)
            DropClosingVertex(m_points);
        if (m_points.empty())
            return;
        if (kind == POINT) {
            // Text is measured when the label is first drawn or its bound
            // first needed, unless a size or font of the program's own is
            // given: those keep the bound measured in the label's first
            // font and its style's, as they always did.
            const bool plain = !m_pendingFont && m_textWidth == 0 && m_textHeight == 0;
            auto* label = new CDIText(CVec2Temp<double>(m_points[0].x, m_points[0].y), m_name, m_name);
            if (!plain)
                label->CalcBound();
            Style(label);
            if (!plain)
                label->SettleBound();
            if (m_textWidth != 0 || m_textHeight != 0)
                label->m_szText = Gdiplus::SizeF(m_textWidth, m_textHeight);
            if (m_angle != 0)
                label->m_fRotation = m_angle;
            if (m_pendingFont) {
                label->m_font = *m_pendingFont;
                m_pendingFont.reset();
                label->m_font.CreateFontA();
            }
            m_items.push_back(label);
        } else if (kind == LINE) {
            auto* line = new CDILines(m_points, m_name);
            line->m_nPointWidth = 0;
            Style(line);
            m_items.push_back(line);
        } else {
            auto* polygon = new CDIPolygon(m_points, m_name);
            Style(polygon);
            m_items.push_back(polygon);
        }
        m_points.clear();
    }

    void EndStyle()
    {
        const char* folder = m_folder.empty() ? nullptr : m_folder.c_str();
        char* begin = m_styleText.data();
        char* end = begin + m_styleText.size();
        if (m_styleHasId) {
            auto record = std::make_unique<_kml_style_id>();
            record->id = m_styleId.c_str();
            if (record->Read(begin, end, folder)) {
                AttachIcon(*record);
                m_styles.push_back(std::move(record));
            }
        } else if (m_defaultStyle.Read(begin, end, folder)) {
            AttachIcon(m_defaultStyle);
            Flush(); // the default style is given to items at once
            m_defaultStyle.id = "default";
            m_defaultRead = true;
            m_activeDefault = &m_defaultStyle;
        }
    }

    void EndInOverlay(std::string_view local, std::string_view text)
    {
        static const char* const kBounds[4] = {"north", "south", "east", "west"};
        if (local == "name" && !m_overlaySawIcon && !m_overlayHasName) {
            m_overlayName = CString(text);
            m_overlayHasName = true;
        } else if (local == "href" && !m_href) {
            m_href = std::string(text);
        } else if (local == "GroundOverlay") {
            m_overlay = false;
            EndOverlay();
        } else {
            for (int k = 0; k < 4; ++k)
                if (local == kBounds[k] && !m_bounds[k])
                    m_bounds[k] = NumberAt(text.data(), text.data() + text.size());
        }
    }

    void EndOverlay()
    {
        // The overlay's own name, when it has one before its link.
        if (m_overlayHasName) {
            m_name = m_overlayName;
            m_activeDefault = nullptr;
        }
        // Link and bounds in any order; an overlay lacking one is skipped alone.
        if (!m_href || !m_bounds[0] || !m_bounds[1] || !m_bounds[2] || !m_bounds[3]) {
            AfxTraceTime("KML ground overlay without its link or a bound skipped");
            return;
        }
        const double north = *m_bounds[0], south = *m_bounds[1], east = *m_bounds[2], west = *m_bounds[3];
        auto* picture = new CDIPicture();
        picture->m_strName = m_name;
        picture->m_vPos = CVec2Temp<double>(west, north);
        picture->m_vSize = CVec2Temp<double>(east - west, north - south);
        picture->m_vHot = CVec2Temp<double>(0, 0);
        picture->m_bFixedSize = 0;
        CString image = m_href->c_str();
        if (!(QFileInfo(QString::fromUtf8(image.GetString())).isAbsolute() && FileExists(image)))
            image = KmlLocalIconPath(m_href->c_str(), m_folder.c_str());
        if (m_archive)
            m_archive->Unpack(image); // the picture is read from a file
        const CString stored = Exists(image) ? Keep(image) : image;
        picture->Load(image);
        picture->m_strPath = stored; // read from the unpack folder, kept from the store
        picture->CalcBound(); // the bound the map, the database and an export take
        m_items.push_back(picture);
    }

    // A picture of the unpack folder goes into the picture store: the folder
    // is gone when the read ends. The copies are written together (Flush).
    CString Keep(const CString& file)
    {
        if (!m_archive)
            return file;
        const auto known = m_kept.find(file.str());
        if (known != m_kept.end())
            return known->second; // each picture hashed once
        std::string bytes;
        if (!m_archive->Take(file, bytes))
            return file;
        const CString target = StoredPictureName(bytes, file);
        m_kept.emplace(file.str(), target);
        if (m_queued.insert(target.str()).second && !StoredPictureIntact(target, bytes.size()))
            m_toStore.push_back({target.str(), std::move(bytes)});
        return target;
    }

    // A file of the unpack folder stands for an archive entry.
    bool Exists(const CString& file) { return m_archive ? m_archive->Has(file) : FileExists(file); }

    void Flush()
    {
        if (m_toStore.empty())
            return;
        CString error;
        if (!CreatePath(CDlgKmz::KmzPictureStore()) || FileBuffersWriteAtomic(m_toStore, &error) != m_toStore.size())
            AfxTraceTime("KMZ pictures not all kept in %s: %s", CDlgKmz::KmzPictureStore().GetString(), error.GetString());
        m_toStore.clear();
    }

    // An icon given by a relative link is a file beside the document: the
    // label is given that picture.
    void AttachIcon(_kml_style_id& record)
    {
        const std::string href = record.href.str();
        if (record.localIcon.IsEmpty() && !href.empty() && href.find("://") == std::string::npos && !m_folder.empty()) {
            const CString local = KmlLocalIconPath(href.c_str(), m_folder.c_str());
            if (Exists(local))
                record.localIcon = local;
        }
        if (!record.localIcon.IsEmpty() && Exists(record.localIcon))
            record.localIcon = Keep(record.localIcon);
    }

    std::vector<CDI_Base*>& m_items;
    const size_t m_first;
    const unsigned long m_mask;
    const std::string m_folder;
    KMZ_ENTRIES* const m_archive; // a KMZ's entries, standing for the unpack folder's files

    CString m_name;
    uint32_t m_styleRef = 0; // the current style reference, in m_references
    std::vector<std::string> m_references{std::string()};
    std::unordered_map<std::string, uint32_t> m_referenceIndex;
    std::vector<std::unique_ptr<_kml_style_id>> m_styles;
    std::map<std::string, std::string> m_styleMaps;
    _kml_style_id m_defaultStyle;
    bool m_defaultRead = false;
    _kml_style_id* m_activeDefault = nullptr;
    // The index of a style reference in m_references ("" is 0).
    uint32_t Reference(const std::string& ref)
    {
        if (ref.empty())
            return 0;
        const auto [at, added] = m_referenceIndex.emplace(ref, uint32_t(m_references.size()));
        if (added)
            m_references.push_back(ref);
        return at->second;
    }

    struct PENDING {
        CDI_Base* item;
        uint32_t reference; // in m_references
    };
    std::vector<PENDING> m_pending;
    std::unique_ptr<CGdiFont> m_pendingFont;
    float m_textWidth = 0, m_textHeight = 0, m_angle = 0;
    bool m_stopped = false;

    int m_styleDepth = 0; // inside a Style: its elements as text for _kml_style_id::Read
    std::string m_styleText, m_styleId;
    bool m_styleHasId = false;

    bool m_inStyleMap = false, m_mapHasRef = false;
    std::string m_mapId, m_mapRef;

    GEOMETRY m_geometry = NONE;
    bool m_coordsTaken = false;
    std::vector<CVec3Temp<double>> m_points;

    bool m_overlay = false, m_overlaySawIcon = false, m_overlayHasName = false;
    CString m_overlayName;
    std::optional<std::string> m_href;
    std::optional<double> m_bounds[4];

    std::vector<ATOMIC_FILE_WRITE> m_toStore;
    std::unordered_set<std::string> m_queued;
    std::unordered_map<std::string, CString> m_kept;
};

} // namespace

void CDlgKmz::ParseKmlData(char* text, int length, std::vector<CDI_Base*>& items, unsigned long mask,
                           const char* folder, KMZ_ENTRIES* archive, const std::function<void()>& beforeStore,
                           XML_PROBLEM* problem)
{
    if (!text || length <= 0)
        return;
    KmlItemReader reader(items, mask, folder, archive);
    XML_PROBLEM found;
    if (!ReadXmlText(std::string_view(text, size_t(length)), reader, found) && problem && problem->empty())
        *problem = found;
    reader.Finish(beforeStore);
}

void CDlgKmz::ParseKmlFile(const char* path, std::vector<CDI_Base*>& items, unsigned long mask, XML_PROBLEM* problem)
{
    // The items of a large document take about twice its bytes: room for
    // them taken at once (the shapefile reader's reserve).
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(std::filesystem::u8path(path ? path : ""), error);
    const CShpFileBase::HEAP_RESERVE reserve(error ? 0 : size_t(std::min<uintmax_t>(bytes * 2, kMostReserved)));
    KmlItemReader reader(items, mask, FolderOf(path), nullptr);
    XML_PROBLEM found;
    if (!ReadXmlFile(path, reader, found) && problem && problem->empty())
        *problem = found;
    reader.Finish(nullptr);
}

int CDlgKmz::OpenKmzFile(const char* path, char*& buffer)
{
    if (!path)
        return 0;
    std::string text;
    if (LowerExt(path) == "kmz") {
        CKmzArchive zip;
        if (!zip.Open(path)) {
            TellRefusedArchive(path, zip);
            return 0;
        }
        const int doc = zip.DocumentIndex();
        if (doc < 0 || !zip.Read(size_t(doc), text))
            return 0;
    } else if (!ReadWholeFile(path, text)) {
        return 0;
    }
    if (text.empty() || text.size() >= INT_MAX)
        return 0;
    buffer = new char[text.size() + 1];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return int(text.size());
}


namespace {

// The rows of the "分解" mode: one per placemark geometry and per folder.
class KmlRowReader : public CXmlHandler {
public:
    explicit KmlRowReader(std::vector<std::unique_ptr<KMZ_PLACE>>& rows) : m_rows(rows), m_first(rows.size()) {}

    void Start(std::string_view local, std::string_view ns, const std::vector<XML_ATTRIBUTE>& attributes) override
    {
        if (!IsKml(ns))
            return;
        bool found = false;
        if (local == "Folder") {
            m_inFolder = true;
        } else if (local == "Placemark") {
            m_style = ROW_STYLE();
            m_styleUrl.clear();
            m_parts.clear();
            m_track.clear();
        } else if (local == "Style") {
            m_styleId = std::string(AttributeOf(attributes, "id", found));
            m_target = m_styleId.empty() ? &m_style : &m_styles[m_styleId];
        } else if (local == "StyleMap") {
            m_styleMapId = std::string(AttributeOf(attributes, "id", found));
        } else if (local == "LineStyle") {
            m_styleKind = LINE_STYLE;
        } else if (local == "PolyStyle") {
            m_styleKind = POLY_STYLE;
        } else if (local == "IconStyle" || local == "LabelStyle") {
            m_styleKind = OTHER_STYLE;
        } else if (local == "innerBoundaryIs") {
            m_inInner = true;
        }
    }

    void End(std::string_view local, std::string_view ns, std::string_view text) override
    {
        if (!IsKml(ns))
            return;
        if (local == "Placemark") {
            AddParts();
            m_name.clear();
            m_description.clear();
        } else if (local == "Style") {
            m_styleId.clear();
            m_target = &m_style;
        } else if (local == "StyleMap") {
            m_styleMapId.clear();
        } else if (local == "LineStyle" || local == "PolyStyle" || local == "IconStyle" || local == "LabelStyle") {
            m_styleKind = NO_STYLE;
        } else if (local == "styleUrl") {
            std::string ref = WithoutHash(TrimBlanks(text));
            if (!m_styleMapId.empty())
                m_styleMaps.emplace(m_styleMapId, ref); // the first pair: "normal"
            else
                m_styleUrl = ref;
        } else if (local == "innerBoundaryIs") {
            m_inInner = false;
        } else if (local == "name") {
            m_name = text;
            if (m_inFolder) {
                AddRow(m_name, std::string(), std::string(), ROW_STYLE());
                m_inFolder = false;
                m_name.clear();
            }
        } else if (local == "description") {
            m_description = text;
        } else if (local == "coordinates") {
            // A polygon's row is its outer ring: its holes are no rows.
            if (!m_inInner)
                m_parts.emplace_back(text);
        } else if (local == "coord") {
            // "lon lat alt" as one comma-joined tuple.
            std::string tuple(text);
            if (const size_t twice = tuple.find("  "); twice != std::string::npos)
                tuple.erase(twice, 1);
            for (char& c : tuple)
                if (c == ' ')
                    c = ',';
            m_track.append(tuple).append(" ");
        } else if (local == "Track") {
            if (!m_track.empty())
                m_parts.push_back(m_track);
            m_track.clear();
        } else if (local == "width") {
            m_target->width = int32_t(std::atoi(std::string(text.substr(0, 32)).c_str()));
        } else if (local == "color") {
            size_t v = 0;
            while (v < text.size() && std::isspace(static_cast<unsigned char>(text[v])))
                ++v;
            uint32_t value = 0;
            for (int k = 0; k < 8 && v < text.size() && std::isxdigit(static_cast<unsigned char>(text[v])); ++k, ++v)
                value = (value << 4) | uint32_t(text[v] <= '9' ? text[v] - '0' : (text[v] | 0x20) - 'a' + 10);
            if (m_styleKind == POLY_STYLE)
                m_target->fill = value;
            else if (m_styleKind != OTHER_STYLE)
                m_target->color = value;
        }
    }

    void Restart() override
    {
        m_rows.resize(m_first);
        m_styles.clear();
        m_styleMaps.clear();
        m_styleKind = NO_STYLE;
        m_styleId.clear();
        m_styleMapId.clear();
        m_styleUrl.clear();
        m_style = ROW_STYLE();
        m_target = &m_style;
        m_inFolder = m_inInner = false;
        m_name.clear();
        m_description.clear();
        m_track.clear();
        m_parts.clear();
    }

    // The placemark the text ended in.
    void Finish() { AddParts(); }

private:
    // A style's line width, line colour (LineStyle) and fill (PolyStyle).
    struct ROW_STYLE {
        int32_t width = 0;
        uint32_t color = 0, fill = 0;
    };

    void AddRow(const std::string& name, const std::string& description, const std::string& coords, const ROW_STYLE& st)
    {
        auto place = std::make_unique<KMZ_PLACE>();
        place->name = name;
        place->description = description;
        place->coords = coords;
        place->width = st.width;
        place->color = st.color;
        place->fill = st.fill;
        m_rows.push_back(std::move(place));
    }

    void AddParts()
    {
        if (!m_track.empty())
            m_parts.push_back(m_track);
        m_track.clear();
        ROW_STYLE used = m_style;
        if (!m_style.width && !m_style.color && !m_style.fill && !m_styleUrl.empty()) {
            std::string ref = m_styleUrl;
            if (auto mapped = m_styleMaps.find(ref); mapped != m_styleMaps.end())
                ref = mapped->second;
            if (auto found = m_styles.find(ref); found != m_styles.end())
                used = found->second;
        }
        for (const std::string& part : m_parts)
            AddRow(m_name, m_description, part, used);
        m_parts.clear();
    }

    std::vector<std::unique_ptr<KMZ_PLACE>>& m_rows;
    const size_t m_first;
    std::map<std::string, ROW_STYLE> m_styles;
    std::map<std::string, std::string> m_styleMaps; // StyleMap id -> its first style
    enum { NO_STYLE, LINE_STYLE, POLY_STYLE, OTHER_STYLE } m_styleKind = NO_STYLE;
    std::string m_styleId, m_styleMapId, m_styleUrl;
    ROW_STYLE m_style; // the placemark's own
    ROW_STYLE* m_target = &m_style;
    bool m_inFolder = false, m_inInner = false;
    std::string m_name, m_description, m_track;
    std::vector<std::string> m_parts; // one row each: every geometry of a placemark
};

} // namespace

void CDlgKmz::ImportKml(const char* path)
{
    Clear();
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    XML_PROBLEM problem;
    if (LowerExt(path) == "kmz") {
        // The document first, then its other KML entries (GDAL's LIBKML
        // driver links one per layer from the document).
        CKmzArchive zip;
        if (!zip.Open(path)) {
            TellRefusedArchive(path, zip);
            return;
        }
        const int doc = zip.DocumentIndex();
        std::vector<size_t> order;
        if (doc >= 0)
            order.push_back(size_t(doc));
        for (size_t i = 0; i < zip.Entries().size(); ++i)
            if (int(i) != doc && CKmzArchive::IsKmlName(zip.Entries()[i].name))
                order.push_back(i);
        std::string bytes;
        for (size_t i : order) {
            if (!zip.Read(i, bytes))
                continue;
            KmlRowReader reader(rows);
            XML_PROBLEM found;
            if (!ReadXmlText(bytes, reader, found) && problem.empty())
                problem = found;
            reader.Finish();
        }
    } else {
        KmlRowReader reader(rows);
        const bool read = ReadXmlFile(path, reader, problem);
        reader.Finish();
        if (!read && !std::filesystem::is_regular_file(path ? path : ""))
            return; // a file that cannot be opened adds no rows
    }
    TellXmlProblem(path, problem);
    AddPlaces(rows);
    if (m_places.empty())
        NoteFound("文件中没有带坐标的地标。");
}

void CDlgKmz::ReadKmlRows(std::string_view text, std::vector<std::unique_ptr<KMZ_PLACE>>& rows)
{
    KmlRowReader reader(rows);
    XML_PROBLEM problem;
    ReadXmlText(text, reader, problem);
    reader.Finish();
}
