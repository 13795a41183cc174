// The KML and KMZ reader of CDlgKmz.

#include "transfile/DlgKmz.h"
#include "transfile/KmlText.h"
#include "transfile/KmzArchive.h"
#include "transfile/TrackText.h"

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
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace {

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

void CDlgKmz::ParseKmz(const char* path, std::vector<CDI_Base*>& items, unsigned long mask)
{
    if (!path)
        return;
    const CString ext = LowerExt(path);
    if (ext == "kml") {
        std::string text;
        if (!ReadWholeFile(path, text))
            return;
        ParseKmlData(text.data(), int(text.size()), items, mask, FolderOf(path));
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
    size_t last = entries.size();
    for (size_t i = 0; i < entries.size(); ++i)
        if (CKmzArchive::IsKmlName(entries[i].name) && entries[i].size != 0)
            last = i;
    std::string bytes;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!CKmzArchive::IsKmlName(entries[i].name) || entries[i].size == 0)
            continue;
        if (!zip.Read(i, bytes)) {
            AfxTraceTime("KMZ %s: entry %s refused or damaged", path, entries[i].name.c_str());
            continue;
        }
        // After the last document nothing reads the unpacked files again.
        ParseKmlData(bytes.data(), int(bytes.size()), items, mask, folder, &files,
                     i == last ? std::function<void()>([&unpack] { unpack.reset(); }) : nullptr);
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

void CDlgKmz::ParseKmlData(char* text, int length, std::vector<CDI_Base*>& items, unsigned long mask,
                           const char* folder, KMZ_ENTRIES* archive, const std::function<void()>& beforeStore)
{
    if (!text || length <= 0)
        return;
    const char* const end = text + length;
    const bool cp936 = KmlIsCp936(std::string_view(text, size_t(length)));

    CString name;
    std::string styleRef;
    std::vector<std::unique_ptr<_kml_style_id>> styles;
    std::map<std::string, std::string> styleMaps;
    _kml_style_id defaultStyle;
    bool defaultRead = false;
    _kml_style_id* activeDefault = nullptr;
    std::vector<std::pair<CDI_Base*, std::string>> pending;
    std::unique_ptr<CGdiFont> pendingFont;
    float textWidth = 0, textHeight = 0, angle = 0;

    auto style = [&](CDI_Base* item) {
        if (activeDefault)
            item->SetKmlStyle(activeDefault);
        else
            pending.emplace_back(item, styleRef);
    };
    // A picture of the unpack folder goes into the picture store: the folder
    // is gone when the read ends. The copies are written together (flush).
    std::vector<ATOMIC_FILE_WRITE> toStore;
    std::unordered_set<std::string> queued;
    std::unordered_map<std::string, CString> kept; // each picture hashed once
    auto exists = [&](const CString& file) { return archive ? archive->Has(file) : FileExists(file); };
    auto keep = [&](const CString& file) {
        if (!archive)
            return file;
        const auto known = kept.find(file.str());
        if (known != kept.end())
            return known->second;
        std::string bytes;
        if (!archive->Take(file, bytes))
            return file;
        const CString target = StoredPictureName(bytes, file);
        kept.emplace(file.str(), target);
        if (queued.insert(target.str()).second && !StoredPictureIntact(target, bytes.size()))
            toStore.push_back({target.str(), std::move(bytes)});
        return target;
    };
    auto flush = [&] {
        if (toStore.empty())
            return;
        CString error;
        if (!CreatePath(KmzPictureStore()) || FileBuffersWriteAtomic(toStore, &error) != toStore.size())
            AfxTraceTime("KMZ pictures not all kept in %s: %s", KmzPictureStore().GetString(), error.GetString());
        toStore.clear();
    };
    // An icon given by a relative link is a file beside the document: the
    // label is given that picture.
    auto attachIcon = [&](_kml_style_id& record) {
        const std::string href = record.href.str();
        if (record.localIcon.IsEmpty() && !href.empty() && href.find("://") == std::string::npos && folder && *folder) {
            const CString local = KmlLocalIconPath(href.c_str(), folder);
            if (exists(local))
                record.localIcon = local;
        }
        if (!record.localIcon.IsEmpty() && exists(record.localIcon))
            record.localIcon = keep(record.localIcon);
    };
    auto coordsInside = [&](const char* from, const char* close, std::vector<CVec3Temp<double>>& points) {
        const char* open = Find(from, close, "<coordinates>");
        if (!open)
            return;
        const char* stop = Find(open + 13, close, "</coordinates>");
        if (stop)
            ParseKmlCoords(open + 13, stop, points);
    };

    char* p = text;
    while (p < end) {
        p = static_cast<char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        char* q = p + 1;
        if (StartsWith(q, end, "?xml")) {
            char* gt = const_cast<char*>(Find(q, end, ">"));
            if (!gt)
                break;
            p = gt + 1;
        } else if (StartsWith(q, end, "Style ")) {
            char* open = static_cast<char*>(std::memchr(q, '"', size_t(end - q)));
            char* shut = open ? static_cast<char*>(std::memchr(open + 1, '"', size_t(end - open - 1))) : nullptr;
            if (!shut)
                break;
            char* close = const_cast<char*>(Find(shut, end, "</Style>"));
            if (!close)
                break;
            auto record = std::make_unique<_kml_style_id>();
            record->id = CString(open + 1, int(shut - open - 1));
            if (record->Read(shut + 1, close, folder)) {
                attachIcon(*record);
                styles.push_back(std::move(record));
            }
            p = close + 8;
        } else if (StartsWith(q, end, "Style>")) {
            char* close = const_cast<char*>(Find(q, end, "</Style>"));
            if (!close)
                break;
            if (defaultStyle.Read(q + 6, close, folder)) {
                attachIcon(defaultStyle);
                flush(); // the default style is given to items at once
                defaultStyle.id = "default";
                defaultRead = true;
                activeDefault = &defaultStyle;
            }
            p = close + 8;
        } else if (StartsWith(q, end, "StyleMap ")) {
            const char* open = static_cast<const char*>(std::memchr(q, '"', size_t(end - q)));
            const char* shut = open ? static_cast<const char*>(std::memchr(open + 1, '"', size_t(end - open - 1))) : nullptr;
            if (!shut)
                break;
            const std::string id(open + 1, shut);
            name = KmlElementText(id, cp936).c_str();
            const char* close = Find(shut, end, "</StyleMap>");
            if (!close)
                break;
            const char* url = Find(shut, close, "<styleUrl>");
            if (!url)
                break;
            const char* r = url + 10;
            if (r < close && *r == '#')
                ++r;
            const char* lt = static_cast<const char*>(std::memchr(r, '<', size_t(end - r)));
            if (!lt || lt > close)
                break;
            styleMaps[id] = std::string(r, lt);
            p = const_cast<char*>(close) + 11;
        } else if (StartsWith(q, end, "name>")) {
            const char* close = Find(q + 5, end, "</name>");
            if (!close)
                break;
            name = KmlElementText(std::string_view(q + 5, size_t(close - q - 5)), cp936).c_str();
            activeDefault = nullptr;
            p = const_cast<char*>(close) + 7;
        } else if (StartsWith(q, end, "description>")) {
            const char* close = Find(q + 12, end, "</description>");
            if (!close)
                break;
            p = const_cast<char*>(close) + 14;
        } else if (StartsWith(q, end, "styleUrl>")) {
            const char* close = Find(q + 9, end, "</styleUrl>");
            if (!close)
                break;
            const char* r = q + 9;
            if (r < close && *r == '#')
                ++r;
            styleRef.assign(r, close);
            p = const_cast<char*>(close) + 11;
        } else if (StartsWith(q, end, "GGFont>")) {
            const char* close = Find(q + 7, end, "</GGFont>");
            if (!close)
                break;
            pendingFont = std::make_unique<CGdiFont>("黑体", 12, Gdiplus::Color(0xffc80000));
            pendingFont->SetData(std::string(static_cast<const char*>(q + 7), close).c_str());
            p = const_cast<char*>(close) + 9;
        } else if (StartsWith(q, end, "GGText>")) {
            const char* close = Find(q + 7, end, "</GGText>");
            if (!close)
                break;
            const char* c1 = static_cast<const char*>(std::memchr(q + 7, ',', size_t(close - q - 7)));
            const char* c2 = c1 ? static_cast<const char*>(std::memchr(c1 + 1, ',', size_t(close - c1 - 1))) : nullptr;
            if (!c2)
                break;
            textWidth = float(NumberAt(q + 7, close));
            textHeight = float(NumberAt(c1 + 1, close));
            angle = float(NumberAt(c2 + 1, close));
            p = const_cast<char*>(close) + 9;
        } else if ((mask & KMZ_IMPORT_POINT) && StartsWith(q, end, "Point")) {
            const char* close = Find(q, end, "</Point>");
            if (!close)
                break;
            std::vector<CVec3Temp<double>> points;
            coordsInside(q, close, points);
            if (!points.empty()) {
                auto* label = new CDIText(CVec2Temp<double>(points[0].x, points[0].y), name, name);
                style(label);
                if (textWidth != 0 || textHeight != 0)
                    label->m_szText = Gdiplus::SizeF(textWidth, textHeight);
                if (angle != 0)
                    label->m_fRotation = angle;
                // The label built its font already; only a new one is built again.
                if (pendingFont) {
                    label->m_font = *pendingFont;
                    pendingFont.reset();
                    label->m_font.CreateFontA();
                }
                items.push_back(label);
            }
            p = const_cast<char*>(close) + 8;
        } else if ((mask & KMZ_IMPORT_LINE) && StartsWithTag(q, end, "LineString")) {
            const char* close = Find(q, end, "</LineString>");
            if (!close)
                break;
            std::vector<CVec3Temp<double>> points;
            coordsInside(q, close, points);
            if (!points.empty()) {
                auto* line = new CDILines(points, name);
                line->m_nPointWidth = 0;
                style(line);
                items.push_back(line);
            }
            p = const_cast<char*>(close) + 13;
        } else if ((mask & KMZ_IMPORT_POLYGON) && StartsWithTag(q, end, "Polygon")) {
            const char* close = Find(q, end, "</Polygon>");
            if (!close)
                break;
            std::vector<CVec3Temp<double>> points;
            coordsInside(q, close, points);
            DropClosingVertex(points);
            if (!points.empty()) {
                auto* polygon = new CDIPolygon(points, name);
                style(polygon);
                items.push_back(polygon);
            }
            p = const_cast<char*>(close) + 10;
        } else if ((mask & KMZ_IMPORT_OVERLAY) && StartsWithTag(q, end, "GroundOverlay")) {
            const char* close = Find(q, end, "</GroundOverlay>");
            if (!close)
                break;
            p = const_cast<char*>(close) + 16;
            // The overlay's own name, when it has one before its link.
            const char* ownName = Find(q, close, "<name>");
            const char* firstChild = Find(q, close, "<Icon");
            if (ownName && (!firstChild || ownName < firstChild)) {
                const char* nameEnd = Find(ownName + 6, close, "</name>");
                if (nameEnd) {
                    name = KmlElementText(std::string_view(ownName + 6, size_t(nameEnd - ownName - 6)), cp936).c_str();
                    activeDefault = nullptr;
                }
            }
            // Link and bounds in any order; an overlay lacking one is skipped alone.
            const char* href = Find(q, close, "<href>");
            const char* hrefEnd = href ? Find(href + 6, close, "</href>") : nullptr;
            const char* bound[4];
            const char* tags[4] = {"<north>", "<south>", "<east>", "<west>"};
            bool complete = hrefEnd != nullptr;
            for (int k = 0; k < 4; ++k) {
                bound[k] = Find(q, close, tags[k]);
                complete = complete && bound[k];
            }
            if (!complete) {
                AfxTraceTime("KML ground overlay without its link or a bound skipped");
                continue;
            }
            const double north = NumberAt(bound[0] + 7, close), south = NumberAt(bound[1] + 7, close);
            const double east = NumberAt(bound[2] + 6, close), west = NumberAt(bound[3] + 6, close);
            const std::string link = KmlElementText(std::string_view(href + 6, size_t(hrefEnd - href - 6)), cp936);
            auto* picture = new CDIPicture();
            picture->m_strName = name;
            picture->m_vPos = CVec2Temp<double>(west, north);
            picture->m_vSize = CVec2Temp<double>(east - west, north - south);
            picture->m_vHot = CVec2Temp<double>(0, 0);
            picture->m_bFixedSize = 0;
            CString image = link.c_str();
            if (!(QFileInfo(QString::fromUtf8(image.GetString())).isAbsolute() && FileExists(image)))
                image = KmlLocalIconPath(link.c_str(), folder);
            if (archive)
                archive->Unpack(image); // the picture is read from a file
            const CString stored = exists(image) ? keep(image) : image;
            picture->Load(image);
            picture->m_strPath = stored; // read from the unpack folder, kept from the store
            picture->CalcBound(); // the bound the map, the database and an export take
            items.push_back(picture);
        } else {
            p = q;
        }
    }

    if (beforeStore)
        beforeStore();
    flush();
    // The first style of each id, found by its id.
    std::unordered_map<std::string, _kml_style_id*> byId;
    for (auto& record : styles)
        byId.emplace(record->id.str(), record.get());
    for (auto& [item, reference] : pending) {
        if (!reference.empty()) {
            std::string ref = reference;
            if (auto mapped = styleMaps.find(ref); mapped != styleMaps.end())
                ref = mapped->second;
            if (const auto found = byId.find(ref); found != byId.end())
                item->SetKmlStyle(found->second);
        } else if (defaultRead) {
            item->SetKmlStyle(&defaultStyle);
        }
    }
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

void CDlgKmz::ImportKml(const char* path)
{
    Clear();
    // A KMZ's document first, then its other KML entries (GDAL's LIBKML
    // driver links one per layer from the document).
    std::vector<std::string> texts;
    if (LowerExt(path) == "kmz") {
        CKmzArchive zip;
        if (!zip.Open(path)) {
            TellRefusedArchive(path, zip);
            return;
        }
        const int doc = zip.DocumentIndex();
        std::string bytes;
        if (doc >= 0 && zip.Read(size_t(doc), bytes))
            texts.push_back(std::move(bytes));
        for (size_t i = 0; i < zip.Entries().size(); ++i)
            if (int(i) != doc && CKmzArchive::IsKmlName(zip.Entries()[i].name) && zip.Read(i, bytes))
                texts.push_back(std::move(bytes));
    } else {
        char* raw = nullptr;
        const int length = OpenKmzFile(path, raw);
        if (length <= 0)
            return;
        std::unique_ptr<char[]> owner(raw);
        texts.emplace_back(raw, size_t(length));
    }
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    for (const std::string& text : texts)
        ReadKmlRows(text, rows);
    AddPlaces(rows);
    if (m_places.empty())
        NoteFound("文件中没有带坐标的地标。");
}

void CDlgKmz::ReadKmlRows(std::string_view text, std::vector<std::unique_ptr<KMZ_PLACE>>& rows)
{
    const char* const raw = text.data();
    const char* const end = raw + text.size();
    const bool cp936 = KmlIsCp936(text);

    // A style's line width, line colour (LineStyle) and fill (PolyStyle).
    struct ROW_STYLE {
        int32_t width = 0;
        uint32_t color = 0, fill = 0;
    };
    std::map<std::string, ROW_STYLE> styles;
    std::map<std::string, std::string> styleMaps; // StyleMap id -> its first style
    enum { NO_STYLE, LINE_STYLE, POLY_STYLE, OTHER_STYLE } styleKind = NO_STYLE;
    std::string styleId, styleMapId, styleUrl;
    ROW_STYLE style;     // the placemark's own
    ROW_STYLE* target = &style;

    bool inFolder = false, inInner = false;
    CString name, description, track;
    std::vector<CString> parts; // one row each: every geometry of a placemark
    const char* nameStart = nullptr;
    const char* descStart = nullptr;
    const char* coordStart = nullptr;
    const char* gxStart = nullptr;

    auto addRow = [&](const CString& n, const CString& d, const CString& c, const ROW_STYLE& st) {
        auto place = std::make_unique<KMZ_PLACE>();
        place->name = n;
        place->description = d;
        place->coords = c;
        place->width = st.width;
        place->color = st.color;
        place->fill = st.fill;
        rows.push_back(std::move(place));
    };
    auto addParts = [&] {
        if (!track.IsEmpty())
            parts.push_back(track);
        track.Empty();
        ROW_STYLE used = style;
        if (!style.width && !style.color && !style.fill && !styleUrl.empty()) {
            std::string ref = styleUrl;
            if (auto mapped = styleMaps.find(ref); mapped != styleMaps.end())
                ref = mapped->second;
            if (auto found = styles.find(ref); found != styles.end())
                used = found->second;
        }
        for (const CString& part : parts)
            addRow(name, description, part, used);
        parts.clear();
    };
    auto textSince = [&](const char* start, const char* at) -> std::string_view {
        return start && start <= at ? std::string_view(start, size_t(at - start)) : std::string_view();
    };
    auto attributeId = [&](const char* q) -> std::string {
        const char* gt = static_cast<const char*>(std::memchr(q, '>', size_t(end - q)));
        std::string_view value;
        if (gt && XmlAttribute(std::string_view(q, size_t(gt - q)), "id", value))
            return std::string(value);
        return std::string();
    };

    const char* p = raw;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        const char* q = p + 1;
        if (StartsWith(q, end, "Folder>")) {
            inFolder = true;
        } else if (StartsWithTag(q, end, "Placemark")) {
            style = ROW_STYLE();
            styleUrl.clear();
            parts.clear();
            track.Empty();
        } else if (StartsWith(q, end, "/Placemark>")) {
            addParts();
            name.Empty();
            description.Empty();
        } else if (StartsWithTag(q, end, "Style")) {
            styleId = attributeId(q + 5);
            target = styleId.empty() ? &style : &styles[styleId];
        } else if (StartsWith(q, end, "/Style>")) {
            styleId.clear();
            target = &style;
        } else if (StartsWithTag(q, end, "StyleMap")) {
            styleMapId = attributeId(q + 8);
        } else if (StartsWith(q, end, "/StyleMap>")) {
            styleMapId.clear();
        } else if (StartsWithTag(q, end, "LineStyle")) {
            styleKind = LINE_STYLE;
        } else if (StartsWithTag(q, end, "PolyStyle")) {
            styleKind = POLY_STYLE;
        } else if (StartsWithTag(q, end, "IconStyle") || StartsWithTag(q, end, "LabelStyle")) {
            styleKind = OTHER_STYLE;
        } else if (StartsWith(q, end, "/LineStyle>") || StartsWith(q, end, "/PolyStyle>")
                   || StartsWith(q, end, "/IconStyle>") || StartsWith(q, end, "/LabelStyle>")) {
            styleKind = NO_STYLE;
        } else if (StartsWith(q, end, "styleUrl>")) {
            const char* close = Find(q + 9, end, "</styleUrl>");
            if (close) {
                std::string ref(TrimBlanks(std::string_view(q + 9, size_t(close - q - 9))));
                if (!ref.empty() && ref[0] == '#')
                    ref.erase(0, 1);
                if (!styleMapId.empty())
                    styleMaps.emplace(styleMapId, ref); // the first pair: "normal"
                else
                    styleUrl = ref;
            }
        } else if (StartsWithTag(q, end, "innerBoundaryIs")) {
            inInner = true;
        } else if (StartsWith(q, end, "/innerBoundaryIs>")) {
            inInner = false;
        } else if (StartsWith(q, end, "name>")) {
            nameStart = q + 5;
        } else if (StartsWith(q, end, "/name>")) {
            name = KmlElementText(textSince(nameStart, p), cp936).c_str();
            nameStart = nullptr;
            if (inFolder) {
                addRow(name, CString(), CString(), ROW_STYLE());
                inFolder = false;
                name.Empty();
            }
        } else if (StartsWith(q, end, "description>")) {
            descStart = q + 12;
        } else if (StartsWith(q, end, "/description>")) {
            description = KmlElementText(textSince(descStart, p), cp936).c_str();
            descStart = nullptr;
        } else if (StartsWith(q, end, "coordinates>")) {
            coordStart = q + 12;
        } else if (StartsWith(q, end, "/coordinates>")) {
            // A polygon's row is its outer ring: its holes are no rows.
            if (!inInner && coordStart)
                parts.push_back(CString(textSince(coordStart, p)));
            coordStart = nullptr;
        } else if (StartsWith(q, end, "gx:coord>")) {
            gxStart = q + 9;
        } else if (StartsWith(q, end, "/gx:coord>")) {
            CString tuple(textSince(gxStart, p));
            gxStart = nullptr;
            tuple.Replace("  ", " ");
            tuple.Replace(' ', ',');
            track += tuple + " ";
        } else if (StartsWith(q, end, "/gx:Track>")) {
            if (!track.IsEmpty())
                parts.push_back(track);
            track.Empty();
        } else if (StartsWith(q, end, "width>")) {
            const char* v = q + 6;
            const char* stop = v;
            while (stop < end && stop - v < 32 && *stop != '<')
                ++stop;
            target->width = int32_t(std::atoi(std::string(v, stop).c_str()));
        } else if (StartsWith(q, end, "color>")) {
            const char* v = q + 6;
            while (v < end && std::isspace(static_cast<unsigned char>(*v)))
                ++v;
            uint32_t value = 0;
            for (int k = 0; k < 8 && v < end && std::isxdigit(static_cast<unsigned char>(*v)); ++k, ++v)
                value = (value << 4) | uint32_t(*v <= '9' ? *v - '0' : (*v | 0x20) - 'a' + 10);
            if (styleKind == POLY_STYLE)
                target->fill = value;
            else if (styleKind != OTHER_STYLE)
                target->color = value;
        }
        p = q;
    }
    addParts();
}
