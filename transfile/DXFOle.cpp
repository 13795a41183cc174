/*
 * Reads and writes DXF drawings as lists of group code and value pairs, and reads DWG drawings
 * through a dataset. Open must succeed first; until then the Add methods do nothing. New entities
 * go to a spool and most new objects to a separate list, while existing records are changed in the
 * parsed pairs, and Save merges the three into one file. For import, Open leaves the entities in
 * the file and GetDrawItems streams them from there into view items that the caller owns. New
 * handles come from one counter, whose final value Save writes as the drawing's seed.
 */
#include "transfile/DXFOle.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "transfile/DlgKmz.h"
#include "transfile/DxfEntityReader.h"
#include "transfile/DxfPairReader.h"
#include "transfile/DxfWriter.h"

#include "d3d/D3DXMath.h"
#include "geodex/Coordinate.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "win/Codepage.h"
#include "win/MessageBox.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <QUrl>

#include <iconv.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Open acts on the answers: yes loads the existing drawing and adds to it, no starts from the
// built-in blank drawing, and cancel opens nothing.
const char kQuestion[] = "指定DXF文件已存在，是：添加，否：覆盖";

// The first version whose texts are UTF-8.
constexpr int kUtf8Version = 1021;
// AC1015 is the format of AutoCAD 2000, the oldest that LoadDrawing accepts for adding.
constexpr int kAddableVersion = 1015;

// A static inside the function exists from the first call on, whatever the order in which other
// globals are built. It is returned by reference so that SetFileOpener can replace it.
CDXFOle::FILE_OPENER& Opener()
{
    static CDXFOle::FILE_OPENER opener = [](const char* path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
    };
    return opener;
}

// The formatter returns the length it wrote, and the string is built from that length rather than
// from a terminator.
std::string Num(double value)
{
    char text[512];
    return std::string(text, DxfFormatNumber(value, text, sizeof text));
}

std::string Int(long long value)
{
    return std::to_string(value);
}

// The AutoCAD colour index palette: 1-9 the named colours, 10-249 24 hues
// in five shades each full and half saturated, 250-255 greys.
uint32_t AciColor(int index)
{
    static const uint32_t named[10] = {0x000000, 0xff0000, 0xffff00, 0x00ff00, 0x00ffff,
                                       0x0000ff, 0xff00ff, 0xffffff, 0x808080, 0xc0c0c0};
    static const uint32_t greys[6] = {0x333333, 0x505050, 0x696969, 0x828282, 0xbebebe, 0xffffff};
    // A layer that is switched off stores its colour as a negative index. The magnitude is still
    // the colour.
    if (index < 0)
        index = -index;
    if (index < 10)
        return named[index];
    if (index >= 250)
        return greys[std::min(index, 255) - 250];
    // The integer division is meant: 10 to 19 give hue 0, 20 to 29 give 15, and so on up to 345
    // degrees. Index 30 has hue 30 and full value, which makes red 255, green 127 and blue 0.
    const double hue = ((index - 10) / 10) * 15.0;
    const int sub = index % 10;
    static const double values[5] = {255, 165, 127, 76, 38};
    const double v = values[sub / 2];
    // Odd indexes are the half saturated shades, whose weakest channel is half the value instead
    // of 0. Index 31 so becomes 255, 191, 127.
    const double minimum = (sub % 2) ? v / 2 : 0;
    const double sector = hue / 60.0;
    const int i = int(sector) % 6;
    const double f = sector - std::floor(sector);
    const double rising = minimum + (v - minimum) * f, falling = minimum + (v - minimum) * (1 - f);
    double r = 0, g = 0, b = 0;
    switch (i) {
    case 0: r = v, g = rising, b = minimum; break;
    case 1: r = falling, g = v, b = minimum; break;
    case 2: r = minimum, g = v, b = rising; break;
    case 3: r = minimum, g = falling, b = v; break;
    case 4: r = rising, g = minimum, b = v; break;
    default: r = v, g = minimum, b = falling; break;
    }
    // The channels are truncated, not rounded: 127.5 is stored as 127.
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Picks the index with the smallest squared distance in RGB. The search starts at 1 because index
// 0 means BYBLOCK and is no colour. On a tie the lower index wins, so pure red gives 1 and not 10,
// which has the same value.
int NearestAci(uint32_t rgb)
{
    // The palette is computed once, as this runs for each coloured entity written.
    static const std::vector<uint32_t> palette = [] {
        std::vector<uint32_t> colors(256);
        for (int index = 0; index < 256; ++index)
            colors[size_t(index)] = AciColor(index);
        return colors;
    }();
    int best = 7;
    long bestDistance = 1L << 30;
    for (int index = 1; index <= 255; ++index) {
        const uint32_t c = palette[size_t(index)];
        const long dr = long(c >> 16 & 0xff) - long(rgb >> 16 & 0xff);
        const long dg = long(c >> 8 & 0xff) - long(rgb >> 8 & 0xff);
        const long db = long(c & 0xff) - long(rgb & 0xff);
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = index;
        }
    }
    return best;
}

// The line weights a drawing may hold (hundredths of a millimetre).
int NearestLineWeight(int width)
{
    // The list ascends and the comparison is strict, so a width halfway between two weights takes
    // the lighter: 7 gives 5, not 9. Widths beyond the list end at 0 or 211.
    static const int weights[] = {0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
    int best = 0;
    for (int w : weights)
        if (std::abs(w - width) < std::abs(best - width))
            best = w;
    return best;
}

// A group value as an integer: a value past the range of int reads as the
// nearest one (never INT_MIN, so that its magnitude is one too), and no
// number as 0.
int GroupInt(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double limit = INT_MAX;
    // The clamp has to come before the cast, since converting a double outside the range of int is
    // undefined.
    return int(std::clamp(value, -limit, limit));
}

bool ReadFileBytes(const char* path, std::string& out)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // readAll returns whatever it got when reading breaks off, so the error state is checked
    // before the bytes are accepted. On failure out keeps its old content.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    out.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

bool EndsWithNoCase(const CString& path, const char* ext)
{
    const size_t n = std::strlen(ext);
    return path.GetLength() >= int(n) && path.Right(int(n)).CompareNoCase(ext) == 0;
}

// Points of a record: each x (10, 11) with the y (20, 21) and z after it.
template <typename Visit>
void ForEachPoint(const CDxfText& dxf, size_t begin, size_t end, Visit visit)
{
    for (size_t i = begin; i < end; ++i) {
        const int code = dxf.pairs[i].code;
        if (code != 10 && code != 11 && code != 12 && code != 13 && code != 14)
            continue;
        // An x counts only when its y follows directly, 10 by 20 or 11 by 21. This passes over
        // records that use one of these codes for something else. The z is optional and stays 0
        // without a 30 or 31 next in line.
        if (i + 1 >= end || dxf.pairs[i + 1].code != code + 10)
            continue;
        double x = 0, y = 0, z = 0;
        if (!DxfNumber(dxf.pairs[i].value, x))
            x = 0;
        if (!DxfNumber(dxf.pairs[i + 1].value, y))
            y = 0;
        if (i + 2 < end && dxf.pairs[i + 2].code == code + 20 && !DxfNumber(dxf.pairs[i + 2].value, z))
            z = 0;
        visit(code, x, y, z);
    }
}

// iconv_open reports failure as -1 and not as null, so that is the value that must not be closed.
struct IconvCloser {
    void operator()(void* handle) const
    {
        if (handle != reinterpret_cast<void*>(-1))
            iconv_close(static_cast<iconv_t>(handle));
    }
};
// Owns one conversion handle and closes it on each way out of the scope. Copying is forbidden
// because two owners would close the same handle twice.
struct IconvPtr {
    explicit IconvPtr(iconv_t handle) : m_handle(handle) {}
    ~IconvPtr() { IconvCloser()(m_handle); }
    IconvPtr(const IconvPtr&) = delete;
    IconvPtr& operator=(const IconvPtr&) = delete;
    iconv_t get() const { return m_handle; }

private:
    iconv_t m_handle;
};

} // namespace

namespace {

// The boundary paths of a HATCH (its pairs from the path count on), each
// as a ring of points: polyline paths by their vertices, edge paths by their
// lines, arcs and elliptic arcs drawn in steps of at most 5 degrees, and
// splines by their fit points, else their control points. Reading stops at
// the first pair out of order.
std::vector<std::vector<CVec2Temp<double>>> HatchPaths(const std::vector<CDxfEntityReader::NUMBER_PAIR>& pairs)
{
    std::vector<std::vector<CVec2Temp<double>>> paths;
    size_t at = 0;
    // Takes the next pair if it has the expected code. Otherwise neither the cursor nor the value
    // changes, so an optional group is read by ignoring the result and keeping the default.
    const auto take = [&](int code, double& value) {
        if (at >= pairs.size() || pairs[at].code != code)
            return false;
        value = pairs[at++].value;
        return true;
    };
    // No count can exceed the number of pairs there are, so a damaged one such as 1000000000 in a
    // list of 50 is refused before it drives a loop. The negated test also refuses NaN.
    const auto takeCount = [&](int code, long& count) {
        double value = 0;
        if (!take(code, value) || !(value >= 0) || value > double(pairs.size()))
            return false;
        count = long(value);
        return true;
    };
    // A y has its x's code plus 10. If the y is missing the cursor has already passed the x, so
    // callers must treat the failure as the end of reading.
    const auto takePoint = [&](int xCode, CVec2Temp<double>& p) { return take(xCode, p.x) && take(xCode + 10, p.y); };
    const auto skipAll = [&](int code) {
        while (at < pairs.size() && pairs[at].code == code)
            ++at;
    };
    // Adds the points of an arc from start to end, both in degrees. The parameter at is the curve
    // itself, a function from radians to a point, and hides the cursor of the same name.
    const auto sweep = [](std::vector<CVec2Temp<double>>& ring, double start, double end, bool ccw,
                          const std::function<CVec2Temp<double>(double)>& at) {
        // Infinite or undefined angles would make the span NaN, and the step count cast from it
        // undefined.
        if (!std::isfinite(start) || !std::isfinite(end))
            return;
        // Clockwise arcs keep their angles mirrored.
        double a0 = ccw ? start : -start, a1 = ccw ? end : -end;
        // Brings the span into the range above 0 up to 360. From 350 to 10 counterclockwise gives
        // -340, which becomes 20, four steps of 5. Equal angles, or 0 and 360, give a full turn of
        // 72 steps.
        double span = ccw ? a1 - a0 : a0 - a1;
        span = std::fmod(span, 360.0);
        if (span <= 0)
            span += 360.0;
        const int steps = std::max(1, int(std::ceil(span / 5.0)));
        for (int i = 0; i <= steps; ++i) {
            const double degrees = a0 + (ccw ? 1 : -1) * span * i / steps;
            ring.push_back(at(degrees * M_PI / 180.0));
        }
    };
    long count = 0;
    if (!takeCount(91, count))
        return paths;
    bool good = true;
    // Once good turns false the cursor no longer stands at a known place, so the outer loop ends
    // as well. Paths completed before that are kept.
    for (long path = 0; good && path < count; ++path) {
        double type = 0;
        if (!take(92, type))
            break;
        std::vector<CVec2Temp<double>> ring;
        // Bit 2 of the path type marks a polyline path, whose vertices follow directly. Without it
        // the path is a list of edges, each introduced by its kind.
        if (GroupInt(type) & 2) {
            double bulges = 0, closed = 0, ignored = 0;
            take(72, bulges);
            take(73, closed);
            long vertices = 0;
            good = takeCount(93, vertices);
            for (long v = 0; good && v < vertices; ++v) {
                CVec2Temp<double> p;
                good = takePoint(10, p);
                if (good)
                    ring.push_back(p);
                // The bulge is read to move the cursor past it. The ring joins the vertices by
                // straight segments.
                if (bulges != 0)
                    take(42, ignored);
            }
        } else {
            long edges = 0;
            good = takeCount(93, edges);
            for (long e = 0; good && e < edges; ++e) {
                double kind = 0;
                good = take(72, kind);
                if (!good)
                    break;
                CVec2Temp<double> a, b;
                double radius = 0, start = 0, end = 0, ccw = 1, ratio = 1;
                switch (GroupInt(kind)) {
                case 1:
                    good = takePoint(10, a) && takePoint(11, b);
                    if (good) {
                        // Consecutive edges normally share an end point, so the start of a line is
                        // added only when it differs from the last point of the ring.
                        if (ring.empty() || ring.back() != a)
                            ring.push_back(a);
                        ring.push_back(b);
                    }
                    break;
                case 2:
                    good = takePoint(10, a) && take(40, radius) && take(50, start) && take(51, end);
                    // The direction flag may be absent, in which case ccw keeps its default of 1.
                    take(73, ccw);
                    if (good)
                        sweep(ring, start, end, ccw != 0, [&](double t) {
                            return CVec2Temp<double>(a.x + radius * std::cos(t), a.y + radius * std::sin(t));
                        });
                    break;
                case 3:
                    good = takePoint(10, a) && takePoint(11, b) && take(40, ratio) && take(50, start) && take(51, end);
                    take(73, ccw);
                    // With the centre at the origin, b = (2, 0) and a ratio of 0.5, an angle of 90
                    // degrees gives (0, 1), the end of the minor axis.
                    if (good)
                        sweep(ring, start, end, ccw != 0, [&](double t) {
                            // b is the major axis' end from the centre; the minor is ratio of it, turned left.
                            return CVec2Temp<double>(a.x + b.x * std::cos(t) - ratio * b.y * std::sin(t),
                                                     a.y + b.y * std::cos(t) + ratio * b.x * std::sin(t));
                        });
                    break;
                case 4: {
                    // Knots come before control points, and both lists have to be walked to their
                    // end for the next edge to be found. Knot values and weights are dropped,
                    // because the ring uses the points themselves and not the curve.
                    double degree = 0, rational = 0, periodic = 0, ignored = 0;
                    long knots = 0, controls = 0, fits = 0;
                    good = take(94, degree) && take(73, rational) && take(74, periodic) && takeCount(95, knots) &&
                           takeCount(96, controls);
                    for (long k = 0; good && k < knots; ++k)
                        good = take(40, ignored);
                    std::vector<CVec2Temp<double>> control;
                    for (long c = 0; good && c < controls; ++c) {
                        CVec2Temp<double> p;
                        good = takePoint(10, p);
                        control.push_back(p);
                        take(42, ignored);
                    }
                    std::vector<CVec2Temp<double>> fit;
                    if (good && takeCount(97, fits)) {
                        for (long f = 0; good && f < fits; ++f) {
                            CVec2Temp<double> p;
                            good = takePoint(11, p);
                            fit.push_back(p);
                        }
                        CVec2Temp<double> tangent;
                        takePoint(12, tangent);
                        takePoint(13, tangent);
                    }
                    const auto& shape = fit.empty() ? control : fit;
                    ring.insert(ring.end(), shape.begin(), shape.end());
                    break;
                }
                default:
                    // The length of an edge of unknown kind is unknown too, so nothing after it
                    // can be read.
                    good = false;
                    break;
                }
            }
        }
        // The boundary's source objects.
        if (good) {
            double sources = 0;
            // The count and the handles of the source objects are skipped, which leaves the cursor
            // on the 92 of the next path.
            take(97, sources);
            skipAll(330);
        }
        // Drops a path that was cut short and one with fewer than two points, which has no extent
        // to draw.
        if (good && ring.size() >= 2)
            paths.push_back(std::move(ring));
    }
    return paths;
}

} // namespace

// The DWG half, in DXFOleDwg.cpp.
int OpenDwgDataset(const char* path, void*& dataset);
void ReadDwgDataset(void* dataset, std::vector<CDI_Base*>& items, int srcSystem, int closeCurves);
void CloseDwgDataset(void* dataset);

// Ties the dataset to the drawing's lifetime. Resetting m_dwg closes it, both in Close and after a
// failed open.
struct CDXFOle::DWG {
    void* dataset = nullptr;
    ~DWG() { CloseDwgDataset(dataset); }
};

// Close sets the starting state, so a new object and a closed one are alike.
CDXFOle::CDXFOle()
{
    Close();
}

// Defined here and not in the header because the unique_ptr member needs the complete DWG type to
// destroy it.
CDXFOle::~CDXFOle() = default;

// Hands back the opener it replaces so that a caller can restore it. An empty one is allowed, and
// Save then opens nothing.
CDXFOle::FILE_OPENER CDXFOle::SetFileOpener(FILE_OPENER opener)
{
    FILE_OPENER previous = Opener();
    Opener() = std::move(opener);
    return previous;
}

// The seed is the next free number, so the handle returned is the value before the step, written
// in hexadecimal.
std::string CDXFOle::NewHandle()
{
    return DxfHex(m_nHandSeed++);
}

// Turns UTF-8 into the bytes the loaded drawing expects, which depends on its version and code
// page, so the drawing must be parsed first. Characters that the code page cannot hold are written
// as \U+XXXX escapes, which Decode turns back. A drawing that names no code page counts as
// ANSI_936.
std::string CDXFOle::Encode(const char* utf8) const
{
    if (m_drawing.Version() >= kUtf8Version)
        return utf8;
    const std::string page = m_drawing.HeaderValue("$DWGCODEPAGE", 3, "ANSI_936");
    const QString text = QString::fromUtf8(utf8);
    std::string out;
    const auto unicode = [&](uint32_t c) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\U+%04X", c);
        out += buffer;
    };
    const bool gbk = QString::compare(QString::fromStdString(page), "ANSI_936", Qt::CaseInsensitive) == 0;
    IconvPtr toGbk(gbk ? iconv_open("CP936", "UTF-8") : reinterpret_cast<iconv_t>(-1));
    // The text is walked by whole code points, so that each character can be converted or escaped
    // on its own and one that fails does not affect the next.
    for (uint32_t c : text.toUcs4()) {
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // Escapes have four hexadecimal digits, so a larger code needs two: U+1F600 becomes
        // \U+D83D\U+DE00.
        if (c > 0xffff) {
            // Beyond the basic plane: its two UTF-16 halves.
            unicode(0xd800 + ((c - 0x10000) >> 10));
            unicode(0xdc00 + ((c - 0x10000) & 0x3ff));
            continue;
        }
        if (gbk) {
            std::string utf8 = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toStdString();
            char bytes[8];
            char* in = utf8.data();
            size_t inLeft = utf8.size(), outLeft = sizeof bytes;
            char* at = bytes;
            iconv(toGbk.get(), nullptr, nullptr, nullptr, nullptr);
            if (toGbk.get() != reinterpret_cast<iconv_t>(-1) &&
                iconv(toGbk.get(), &in, &inLeft, &at, &outLeft) != size_t(-1) && inLeft == 0 &&
                at - bytes == 2) // the one-byte euro sign of Windows is not GBK's
                out.append(bytes, size_t(at - bytes));
            else
                unicode(c);
        } else if (QString::compare(QString::fromStdString(page), "ANSI_1252", Qt::CaseInsensitive) == 0 && c < 0x100) {
            // The byte equals the code point, matching Decode, which reads such a drawing as
            // Latin-1.
            out += char(c);
        } else {
            unicode(c);
        }
    }
    return out;
}

// The reverse of Encode for the same drawing. The bytes are first brought to UTF-8, then the
// \U+XXXX escapes are resolved, in the newer versions as well.
CString CDXFOle::Decode(const std::string& bytes) const
{
    std::string text;
    if (m_drawing.Version() >= kUtf8Version) {
        text = bytes;
    } else {
        const std::string page = m_drawing.HeaderValue("$DWGCODEPAGE", 3, "ANSI_936");
        if (QString::compare(QString::fromStdString(page), "ANSI_1252", Qt::CaseInsensitive) == 0)
            text = QString::fromLatin1(bytes.c_str()).toStdString();
        else
            text = win::Cp936ToUtf8(bytes);
    }
    return CString(DxfUnescapeUnicode(text));
}

// Reads a whole drawing into memory, entities included, for adding to it or for taking its labels.
// Each failure is shown to the user here, so callers just return.
bool CDXFOle::LoadDrawing(const char* path, bool forAdding)
{
    std::string bytes;
    CString message;
    if (!ReadFileBytes(path, bytes)) {
        message.Format("无法读取文件: %s", path);
        AfxMessageBox(message);
        return false;
    }
    switch (m_drawing.Parse(bytes)) {
    case CDxfText::DXF_BINARY:
        message.Format("不支持二进制DXF文件，请另存为文本DXF: %s", path);
        AfxMessageBox(message);
        return false;
    case CDxfText::DXF_NOT_DXF:
        message.Format("不是有效的DXF文件: %s", path);
        AfxMessageBox(message);
        return false;
    case CDxfText::DXF_OK:
        break;
    }
    // New entities name the model space block record as their owner and go before the end of the
    // entities section, so a drawing that lacks either cannot be added to.
    if (forAdding) {
        size_t b, e;
        if (m_drawing.Version() < kAddableVersion || !m_drawing.FindSection("ENTITIES", b, e) ||
            m_drawing.FindTableRecord("BLOCK_RECORD", "*Model_Space") == CDxfText::npos) {
            message.Format("DXF文件版本过旧(%s)，请在CAD中另存为R2000或更新的版本后再添加: %s",
                           m_drawing.HeaderValue("$ACADVER", 1, "AC1009").c_str(), path);
            AfxMessageBox(message);
            m_drawing.pairs.clear();
            return false;
        }
    }
    return true;
}

// Goes through the file once, keeping the pairs outside the entities and remembering where these
// begin, so that a large drawing is not held in memory. ReadEntities makes the second pass from
// that place.
bool CDXFOle::LoadForReading(const char* path)
{
    m_drawing.pairs.clear();
    m_bStreamed = 0;
    CString message;
    CDxfPairReader reader;
    if (!reader.Open(path)) {
        message.Format("无法读取文件: %s", path);
        AfxMessageBox(message);
        return false;
    }
    if (reader.StartsWith("AutoCAD Binary DXF")) {
        message.Format("不支持二进制DXF文件，请另存为文本DXF: %s", path);
        AfxMessageBox(message);
        return false;
    }
    // Every pair is checked; the first entities section's are left in the file.
    std::vector<DXF_PAIR>& pairs = m_drawing.pairs;
    // BEFORE and AFTER keep the pairs they see, INSIDE drops them. After the first entities
    // section a further one is kept like any other section.
    enum { BEFORE, INSIDE, AFTER } entities = BEFORE;
    int code = 0;
    std::string_view value;
    for (;;) {
        // Inside the entities only the "0" pairs are looked at.
        const CDxfPairReader::STATE state =
            entities == INSIDE ? reader.NextRecord(code, value) : reader.Next(code, value);
        if (state == CDxfPairReader::PAIR_END)
            break;
        if (state == CDxfPairReader::PAIR_BAD) {
            pairs.clear();
            message.Format("不是有效的DXF文件: %s", path);
            AfxMessageBox(message);
            return false;
        }
        // EOF also ends an entities section that lacks its ENDSEC, and nothing is read beyond it.
        const bool eof = code == 0 && value == "EOF";
        if (entities == INSIDE) {
            if (code != 0 || (value != "ENDSEC" && !eof))
                continue;
            // The ENDSEC itself falls through to push_back, so the kept pairs contain an empty
            // entities section that FindSection can still find.
            entities = AFTER;
        } else if (entities == BEFORE && code == 2 && value == "ENTITIES" && !pairs.empty() &&
                   pairs.back().code == 0 && pairs.back().value == "SECTION") {
            // The name counts only right after a "0 SECTION" pair, since code 2 carries names in
            // other records too.
            entities = INSIDE;
            // Taken just after the section's name has been read, so a reader opened at this offset
            // starts with the first entity.
            m_nEntitiesOffset = reader.Offset();
        }
        pairs.push_back({code, std::string(value)});
        if (eof)
            break;
    }
    size_t b, e;
    // One of the two sections is enough. A drawing with a header and no entities opens and simply
    // yields no items.
    if (pairs.empty() || (!m_drawing.FindSection("ENTITIES", b, e) && !m_drawing.FindSection("HEADER", b, e))) {
        pairs.clear();
        message.Format("不是有效的DXF文件: %s", path);
        AfxMessageBox(message);
        return false;
    }
    m_bStreamed = entities != BEFORE;
    return true;
}

// Feeds the section's pairs to entities, whose callback appends to items. Add returns false at the
// end of the section, and only that counts as complete. The file is opened anew, so it may have
// changed since Open looked at it.
void CDXFOle::ReadEntities(CDxfEntityReader& entities, std::vector<CDI_Base*>& items)
{
    CDxfPairReader reader;
    if (!reader.Open(m_strPath, m_nEntitiesOffset))
        return;
    // The list may already hold items of the caller's, so what has to be undone is counted from
    // here.
    const size_t first = items.size();
    int code = 0;
    std::string_view value;
    bool complete = false;
    // Most pairs are read many at once; the reader leaves the rest to Next.
    std::vector<CDxfPairReader::PAIR_VIEW> pairs(4096);
    for (;;) {
        // A count of 0 does not mean the end of the file. Next is then asked for a single pair,
        // and it alone decides whether reading is over.
        const size_t count = reader.NextPairs(pairs.data(), pairs.size());
        if (count > 0) {
            if (!entities.Add(pairs.data(), count)) {
                complete = true;
                break;
            }
            continue;
        }
        if (reader.Next(code, value) != CDxfPairReader::PAIR_READ)
            break;
        if (!entities.Add(code, value)) {
            complete = true;
            break;
        }
    }
    // A section the file no longer ends gives nothing, as when it was read whole.
    if (!complete) {
        // End comes before the deletion, so that an item it might still produce is removed with
        // the others.
        entities.End();
        for (size_t i = first; i < items.size(); ++i)
            delete items[i];
        items.resize(first);
    }
}

// With exportFlag it prepares a drawing to write, new or existing, and without it one to read.
// Returns 1 when ready and 0 when refused, cancelled or unreadable. m_bOpened is set last, so the
// other methods stay inactive after a failure.
int CDXFOle::Open(const char* path, int exportFlag)
{
    Close();
    m_strPath = path ? path : "";
    CString message;
    if (exportFlag) {
        if (EndsWithNoCase(m_strPath, ".dwg")) {
            message.Format("无法写入DWG文件，请导出为DXF文件: %s", m_strPath.GetString());
            AfxMessageBox(message);
            return 0;
        }
        m_bNewDrawing = 1;
        // The spool gets the folder of the target file, so this has to happen before the first
        // entity is added.
        m_newEntities.SetFolder(QFileInfo(QString::fromUtf8(m_strPath.GetString())).absolutePath().toStdString());
        if (QFileInfo::exists(QString::fromUtf8(m_strPath.GetString()))) {
            const int answer = AfxMessageBox(kQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDCANCEL)
                return 0;
            if (answer == IDYES)
                m_bNewDrawing = 0;
        }
        if (m_bNewDrawing) {
            m_drawing.Parse(DXF_NEW_DRAWING);
        } else if (!LoadDrawing(m_strPath, true)) {
            return 0;
        }
    } else {
        m_bNewDrawing = 0;
        if (EndsWithNoCase(m_strPath, ".dwg")) {
            m_dwg = std::make_unique<DWG>();
            if (!OpenDwgDataset(m_strPath, m_dwg->dataset)) {
                m_dwg.reset();
                return 0;
            }
            // A DWG skips the handles and the model space below, because the Add methods and Save
            // refuse to work on one.
            m_bDwg = 1;
            m_bOpened = 1;
            return 1;
        }
        if (!LoadForReading(m_strPath))
            return 0;
    }
    // Handles count on from the seed, and never below a handle in use.
    uint64_t seed = std::strtoull(m_drawing.HeaderValue("$HANDSEED", 5, "1").c_str(), nullptr, 16);
    // Code 5 is the usual handle and 105 that of a dimension style. With a seed of 1F and a handle
    // 2A in use, counting continues at 2B.
    for (const DXF_PAIR& pair : m_drawing.pairs)
        if (pair.code == 5 || pair.code == 105)
            seed = std::max<uint64_t>(seed, std::strtoull(pair.value.c_str(), nullptr, 16) + 1);
    // Handle 0 means "no object" in a drawing, so numbering starts at 1 at the earliest.
    m_nHandSeed = std::max<uint64_t>(seed, 1);
    m_modelSpace = ModelSpaceOwner();
    m_bOpened = 1;
    return 1;
}

// The handle of the model space block record, or empty when the drawing has none. EntityHead then
// leaves the owner out.
std::string CDXFOle::ModelSpaceOwner()
{
    const size_t record = m_drawing.FindTableRecord("BLOCK_RECORD", "*Model_Space");
    if (record == CDxfText::npos)
        return std::string();
    return m_drawing.Value(record + 1, m_drawing.RecordEnd(record), 5);
}

// Writes the groups common to the new entities: type, handle, owner, base class and layer 0. The
// handle is returned so that a polyline can be named as the owner of its vertices. Without a
// colour none is written, and the entity follows its layer.
uint64_t CDXFOle::EntityHead(CDxfWriter& out, const char* type, std::string_view owner, Gdiplus::Color* color)
{
    const uint64_t handle = m_nHandSeed++;
    out.Text(0, type);
    out.Hex(5, handle);
    if (!owner.empty())
        out.Text(330, owner);
    out.Text(100, "AcDbEntity");
    out.Text(8, "0");
    if (color) {
        const uint32_t rgb = uint32_t(color->GetR()) << 16 | uint32_t(color->GetG()) << 8 | color->GetB();
        // The colour is written twice, as the nearest palette index for programs that know only
        // that, and exactly as a 24-bit value.
        out.Integer(62, NearestAci(rgb));
        out.Integer(420, rgb);
    }
    return handle;
}

// Keeps the bounds of the new entities as they are written, so that CalcBound need not read the
// spool back.
void CDXFOle::Widen(double x, double y, double z)
{
    const double v[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        m_dNewMin[i] = std::min(m_dNewMin[i], v[i]);
        m_dNewMax[i] = std::max(m_dNewMax[i], v[i]);
    }
}

// Lines, polygons and texts are converted from system 0 to the target system and written at
// elevation 0. Items of other types are passed over.
void CDXFOle::AddDrawItem(CDI_Base* item, int targetSystem)
{
    if (!item || !m_bOpened || m_bDwg)
        return;
    if (item->Type() == DI_LINES || item->Type() == DI_POLYGON) {
        auto* line = static_cast<CDILines*>(item);
        // A copy, because the conversion works in place and the item must keep its own
        // coordinates.
        std::vector<CVec2Temp<double>> points = line->m_vCoords;
        const int closed = item->Type() == DI_POLYGON ? 1 : 0;
        // A closed polyline needs no repeated closing vertex.
        if (closed && points.size() > 1 && points.front().x == points.back().x && points.front().y == points.back().y)
            points.pop_back();
        CCoordinate::ConvertCoordnite(points.data(), int(points.size()), 0, targetSystem, 0);
        // Target system 0 leaves the coordinates as they are, and the line width is then scaled
        // down by the widthInDegrees flag.
        Add2DContour(0, points, line->m_clrLine, float(line->m_nLineWidth), targetSystem == 0 ? 1 : 0, closed);
    } else if (item->Type() == DI_TEXT) {
        auto* text = static_cast<CDIText*>(item);
        CVec2Temp<double> anchor = text->m_vCoord;
        CCoordinate::ConvertCoordnite(&anchor, 1, 0, targetSystem, 0);
        AddText(0, anchor, text->m_bstrText, text->m_font.m_color, float(text->m_font.m_nSize));
    }
}

void CDXFOle::AddText(float z, CVec2Temp<double> position, const char* text, Gdiplus::Color color, float height)
{
    if (!m_bOpened || m_bDwg)
        return;
    CDxfSpool& out = m_newEntities;
    EntityHead(out, "TEXT", m_modelSpace, &color);
    out.Text(100, "AcDbText");
    out.Number(10, position.x);
    out.Number(20, position.y);
    out.Number(30, z);
    // The height is deferred because ResetTextSize may replace it after the entity has already
    // gone to the spool.
    out.Deferred(40, Num(height));
    out.Text(1, Encode(text ? text : ""));
    out.Text(72, "0");
    out.Number(11, position.x);
    out.Number(21, position.y);
    out.Number(31, z);
    // The DXF layout of a TEXT repeats this class marker before the vertical alignment.
    out.Text(100, "AcDbText");
    out.Text(73, "0");
    Widen(position.x, position.y, z);
}

void CDXFOle::AddContour(float z, std::vector<CVec2Temp<double>>& points, Gdiplus::Color color, float width,
                         int widthInDegrees)
{
    // Without loaded options contours are written flat. The two forms treat the width differently:
    // in 2D it is a width in drawing units, in 3D a line weight in hundredths of a millimetre.
    const int flat = theOption ? theOption->m_ContourOutput.m_ContourMake.m_b2D : 1;
    if (flat)
        Add2DContour(z, points, color, width, widthInDegrees);
    else
        Add3DContour(z, points, color, int(width));
}

void CDXFOle::Add2DContour(float z, std::vector<CVec2Temp<double>>& points, Gdiplus::Color color, float width,
                           int widthInDegrees, int closed)
{
    if (!m_bOpened || m_bDwg || points.empty())
        return;
    // Multiplying by 0.00001 turns a width of 3 into 0.00003, a size that suits coordinates in
    // degrees.
    const double w = widthInDegrees ? double(width) * 0.00001 : double(width);
    CDxfSpool& out = m_newEntities;
    // The polyline's handle is needed as text, since each vertex and the closing SEQEND name it as
    // their owner.
    const std::string polyline = DxfHex(EntityHead(out, "POLYLINE", m_modelSpace, &color));
    out.Text(100, "AcDb2dPolyline");
    out.Text(66, "1");
    out.Text(10, "0");
    out.Text(20, "0");
    out.Number(30, z);
    out.Text(70, closed ? "1" : "0");
    // Every vertex repeats the elevation and the widths.
    const std::string elevation = Num(z), widths = Num(w);
    out.Text(40, widths);
    out.Text(41, widths);
    for (const auto& point : points) {
        // Each vertex is an entity with its own handle but no colour, so a contour of 100 points
        // uses 102 handles, counting the polyline and the SEQEND.
        EntityHead(out, "VERTEX", polyline, nullptr);
        out.Text(100, "AcDbVertex");
        out.Text(100, "AcDb2dVertex");
        out.Number(10, point.x);
        out.Number(20, point.y);
        out.Text(30, elevation);
        out.Text(40, widths);
        out.Text(41, widths);
        out.Text(70, "0");
        Widen(point.x, point.y, z);
    }
    // Ends the vertex list that the 66 group announced. A reader would otherwise take the entities
    // that follow as part of the polyline.
    EntityHead(out, "SEQEND", polyline, nullptr);
}

void CDXFOle::Add3DContour(float z, std::vector<CVec2Temp<double>>& points, Gdiplus::Color color, int width)
{
    if (!m_bOpened || m_bDwg || points.empty())
        return;
    CDxfSpool& out = m_newEntities;
    const uint32_t rgb = uint32_t(color.GetR()) << 16 | uint32_t(color.GetG()) << 8 | color.GetB();
    // The head is written without a colour because the line weight 370 has to stand between the
    // two colour groups, which are therefore written here.
    const std::string polyline = DxfHex(EntityHead(out, "POLYLINE", m_modelSpace, nullptr));
    out.Integer(62, NearestAci(rgb));
    out.Integer(370, NearestLineWeight(width));
    out.Integer(420, rgb);
    out.Text(100, "AcDb3dPolyline");
    out.Text(66, "1");
    out.Text(10, "0");
    out.Text(20, "0");
    out.Text(30, "0");
    // Flag 8 makes this a 3D polyline, and the 32 in each vertex marks it as a vertex of one. The
    // two belong together.
    out.Text(70, "8");
    const std::string elevation = Num(z);
    for (const auto& point : points) {
        EntityHead(out, "VERTEX", polyline, nullptr);
        out.Text(100, "AcDbVertex");
        out.Text(100, "AcDb3dPolylineVertex");
        out.Number(10, point.x);
        out.Number(20, point.y);
        out.Text(30, elevation);
        out.Text(70, "32");
        Widen(point.x, point.y, z);
    }
    EntityHead(out, "SEQEND", polyline, nullptr);
}

// Returns the handle of the drawing's image dictionary, making it on first need, or empty when the
// objects section does not begin with a dictionary. A new one is split: the entry that names it
// goes into the parsed root dictionary, its own record into m_newObjects.
std::string CDXFOle::ImageDictionary()
{
    size_t begin, end;
    if (!m_drawing.FindSection("OBJECTS", begin, end)) {
        // A drawing without objects gets the section, with its root dictionary.
        size_t eof = m_drawing.pairs.size();
        for (size_t i = 0; i < m_drawing.pairs.size(); ++i)
            if (m_drawing.pairs[i].code == 0 && m_drawing.pairs[i].value == "EOF")
                eof = i;
        const std::string root = NewHandle();
        m_drawing.Insert(eof, {{0, "SECTION"}, {2, "OBJECTS"}, {0, "DICTIONARY"}, {5, root}, {330, "0"},
                               {100, "AcDbDictionary"}, {281, "1"}, {0, "ENDSEC"}});
        // The insertion has moved the pairs, so the section's bounds are looked up again.
        m_drawing.FindSection("OBJECTS", begin, end);
    }
    // The root dictionary is the section's first object.
    const size_t root = begin + 2;
    if (root >= end || m_drawing.pairs[root].value != "DICTIONARY")
        return std::string();
    const size_t rootEnd = m_drawing.RecordEnd(root);
    const std::string rootHandle = m_drawing.Value(root + 1, rootEnd, 5);
    // An entry is a name in code 3 followed at once by the handle, in 350 or 360. The loop stops
    // one pair early because it looks at i + 1.
    for (size_t i = root + 1; i + 1 < rootEnd; ++i)
        if (m_drawing.pairs[i].code == 3 && m_drawing.pairs[i].value == "ACAD_IMAGE_DICT" &&
            (m_drawing.pairs[i + 1].code == 350 || m_drawing.pairs[i + 1].code == 360))
            return m_drawing.pairs[i + 1].value;
    const std::string handle = NewHandle();
    m_drawing.Insert(rootEnd, {{3, "ACAD_IMAGE_DICT"}, {350, handle}});
    m_newObjects.insert(m_newObjects.end(), {{0, "DICTIONARY"}, {5, handle}, {330, rootHandle},
                                             {100, "AcDbDictionary"}, {281, "1"}});
    return handle;
}

// Places an image with its lower left corner at x, y and returns 1, or 0 when nothing was added.
// An image takes several linked records: the entity, its definition, a reactor joining the two,
// and an entry in the image dictionary.
int CDXFOle::AddImage(const char* path, double x, double y, double z, double scale)
{
    if (!m_bOpened || m_bDwg || !path || !QFileInfo(QString::fromUtf8(path)).isFile())
        return 0;
    // The reader gets the size without decoding the whole picture. A file that is no readable
    // image gives an invalid size and ends here, before the drawing is touched.
    const QSize size = QImageReader(QString::fromUtf8(path)).size();
    if (!size.isValid() || size.isEmpty())
        return 0;
    // scale is the width of the image in drawing units and the pixels are square. A picture of 200
    // by 100 at scale 100 has pixels of 0.5 and is 50 high.
    const double pixel = scale / size.width();
    const std::string dictionary = ImageDictionary();
    if (dictionary.empty())
        return 0;

    // The classes that a drawing with images declares.
    size_t classesBegin, classesEnd;
    if (m_drawing.FindSection("CLASSES", classesBegin, classesEnd)) {
        const struct {
            const char* name;
            const char* cpp;
            const char* flags;
            const char* entity;
        } classes[] = {{"IMAGE", "AcDbRasterImage", "2175", "1"},
                       {"IMAGEDEF", "AcDbRasterImageDef", "0", "0"},
                       {"IMAGEDEF_REACTOR", "AcDbRasterImageDefReactor", "1", "0"},
                       {"RASTERVARIABLES", "AcDbRasterVariables", "0", "0"}};
        for (const auto& c : classes) {
            // A class is declared at most once. The check also covers those added for an earlier
            // image.
            bool present = false;
            for (size_t i = classesBegin; i < classesEnd; ++i)
                if (m_drawing.pairs[i].code == 1 && m_drawing.pairs[i].value == c.name)
                    present = true;
            if (!present) {
                m_drawing.Insert(classesEnd, {{0, "CLASS"}, {1, c.name}, {2, c.cpp}, {3, "ISM"}, {90, c.flags},
                                              {91, "0"}, {280, "0"}, {281, c.entity}});
                // The section has grown by the new class, so its end is found again before the
                // next one is inserted there.
                m_drawing.FindSection("CLASSES", classesBegin, classesEnd);
            }
        }
    }

    // The three records refer to each other, so their handles must be known before the first one
    // is written.
    const std::string image = NewHandle(), definition = NewHandle(), reactor = NewHandle();
    CDxfSpool& out = m_newEntities;
    for (const DXF_PAIR& pair : std::initializer_list<DXF_PAIR>{
             {0, "IMAGE"}, {5, image}, {330, m_modelSpace}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbRasterImage"},
             {90, "0"}, {10, Num(x)}, {20, Num(y)}, {30, Num(z)}, {11, Num(pixel)}, {21, "0"}, {31, "0"},
             {12, "0"}, {22, Num(pixel)}, {32, "0"}, {13, Int(size.width())}, {23, Int(size.height())},
             {340, definition}, {70, "7"}, {280, "0"}, {281, "50"}, {282, "50"}, {283, "0"}, {360, reactor},
             {71, "1"}, {91, "2"}, {14, "-0.5"}, {24, "-0.5"}, {14, Num(size.width() - 0.5)},
             {24, Num(size.height() - 0.5)}})
        out.Text(pair.code, pair.value);
    // The two opposite corners are enough, as the image lies parallel to the axes.
    Widen(x, y, z);
    Widen(x + pixel * double(size.width()), y + pixel * double(size.height()), z);

    // The definition names the image by its file name alone, which the
    // drawing finds beside itself.
    const CString name = GetFileName(path);
    m_newObjects.insert(m_newObjects.end(),
                        {{0, "IMAGEDEF"}, {5, definition}, {102, "{ACAD_REACTORS"}, {330, dictionary}, {330, reactor},
                         {102, "}"}, {330, dictionary}, {100, "AcDbRasterImageDef"}, {90, "0"},
                         {1, Encode(name)}, {10, Int(size.width())}, {20, Int(size.height())}, {11, "1"}, {21, "1"},
                         {280, "1"}, {281, "0"}});
    m_newObjects.insert(m_newObjects.end(), {{0, "IMAGEDEF_REACTOR"}, {5, reactor}, {330, image},
                                             {100, "AcDbRasterImageDefReactor"}, {90, "2"}, {330, image}});

    // The entry in the image dictionary, under the title, kept unique.
    std::string title = Encode(GetFileTitle(path));
    size_t begin, end;
    size_t record = CDxfText::npos;
    if (m_drawing.FindSection("OBJECTS", begin, end))
        for (size_t i = begin; i < end; ++i)
            if (m_drawing.pairs[i].code == 0 && m_drawing.pairs[i].value == "DICTIONARY" &&
                m_drawing.Value(i + 1, m_drawing.RecordEnd(i), 5) == dictionary)
                record = i;
    // The dictionary is either in the parsed pairs or among the new objects. From here on holder
    // is the list it is in, and record and recordEnd are positions in that list.
    std::vector<DXF_PAIR>* holder = &m_drawing.pairs;
    size_t recordEnd = 0;
    if (record != CDxfText::npos) {
        recordEnd = m_drawing.RecordEnd(record);
    } else {
        // The dictionary was made by this drawing's first image.
        holder = &m_newObjects;
        // In the objects made here the handle directly follows the type pair, so the record begins
        // one pair earlier.
        for (size_t i = 0; i < m_newObjects.size(); ++i)
            if (m_newObjects[i].code == 5 && m_newObjects[i].value == dictionary)
                record = i - 1;
        recordEnd = record + 1;
        while (recordEnd < m_newObjects.size() && m_newObjects[recordEnd].code != 0)
            ++recordEnd;
    }
    std::string unique = title;
    // Two images called "map" get the entries "map" and "map_1", a third one "map_2". Dictionary
    // keys have to be unique.
    for (int n = 1;; ++n) {
        bool taken = false;
        for (size_t i = record; i < recordEnd; ++i)
            if ((*holder)[i].code == 3 && (*holder)[i].value == unique)
                taken = true;
        if (!taken)
            break;
        unique = title + "_" + Int(n);
    }
    // Inserting at the record's end keeps the entry inside the dictionary. It is done last, since
    // it shifts the positions found above.
    holder->insert(holder->begin() + long(recordEnd), {{3, unique}, {350, definition}});
    m_images.push_back(path);
    return 1;
}

// Changes the frame flag of the first RASTERVARIABLES object. A drawing without such an object, or
// without the flag in it, stays as it is.
void CDXFOle::SetRasterFrame(int on)
{
    size_t begin, end;
    if (!m_drawing.FindSection("OBJECTS", begin, end))
        return;
    for (size_t i = begin; i < end; ++i) {
        if (m_drawing.pairs[i].code == 0 && m_drawing.pairs[i].value == "RASTERVARIABLES") {
            const size_t recordEnd = m_drawing.RecordEnd(i);
            const size_t flag = m_drawing.Find(i + 1, recordEnd, 70);
            if (flag != CDxfText::npos)
                m_drawing.pairs[flag].value = on ? "1" : "0";
            return;
        }
    }
}

void CDXFOle::SetImageFrame(int on)
{
    if (m_bOpened && !m_bDwg)
        SetRasterFrame(on);
}

// Carries out the few AutoCAD command lines the program uses. They are compared as whole strings,
// trailing space included, so "zoom e" without it is merely traced as unsupported.
void CDXFOle::SendCommand(const char* command)
{
    const std::string text = command ? command : "";
    if (text == "ImageFrame on ")
        SetImageFrame(1);
    else if (text == "ImageFrame off 0 ")
        SetImageFrame(0);
    else if (text == "zoom e ")
        ZoomExtent();
    else
        AfxTraceTime("DXF command not supported: %s", text.c_str());
}

// Computes the bounds of the parsed entities together with the new ones. With nothing to measure
// the minimum stays above the maximum, which is how callers recognise an empty drawing.
void CDXFOle::CalcBound()
{
    for (int i = 0; i < 3; ++i) {
        m_dMin[i] = DBL_MAX;
        m_dMax[i] = -DBL_MAX;
    }
    const auto widen = [this](double x, double y, double z) {
        const double v[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            m_dMin[i] = std::min(m_dMin[i], v[i]);
            m_dMax[i] = std::max(m_dMax[i], v[i]);
        }
    };
    const auto walk = [&](const CDxfText& dxf, size_t begin, size_t end) {
        for (size_t i = begin; i < end; i = dxf.RecordEnd(i)) {
            if (dxf.pairs[i].code != 0)
                continue;
            const std::string& type = dxf.pairs[i].value;
            const size_t recordEnd = dxf.RecordEnd(i);
            // Group 67 with value 1 puts an entity in paper space, whose coordinates have nothing
            // to do with the map.
            if (dxf.Number(i + 1, recordEnd, 67, 0) == 1)
                continue;
            // The point of a POLYLINE record is a placeholder at the origin and would pull the
            // bounds there. Its vertices are records of their own and are counted as such.
            if (type == "POLYLINE" || type == "SEQEND" || type == "ENDSEC")
                continue;
            if (type == "IMAGE") {
                const double x = dxf.Number(i + 1, recordEnd, 10, 0), y = dxf.Number(i + 1, recordEnd, 20, 0);
                const double ux = dxf.Number(i + 1, recordEnd, 11, 0), vy = dxf.Number(i + 1, recordEnd, 22, 0);
                const double w = dxf.Number(i + 1, recordEnd, 13, 0), h = dxf.Number(i + 1, recordEnd, 23, 0);
                widen(x, y, dxf.Number(i + 1, recordEnd, 30, 0));
                // Pixel vector times pixel count gives the far corner. A pixel of 0.5 and a width
                // of 200 reach 100 units to the right of x.
                widen(x + ux * w, y + vy * h, dxf.Number(i + 1, recordEnd, 30, 0));
                continue;
            }
            // Stays 0 for entities without a radius, which makes the two calls below widen by the
            // same point. An arc is measured as its full circle.
            double radius = 0;
            if (type == "CIRCLE" || type == "ARC")
                radius = dxf.Number(i + 1, recordEnd, 40, 0);
            ForEachPoint(dxf, i + 1, recordEnd, [&](int code, double x, double y, double z) {
                if (code == 10 || type == "LINE" || type == "TEXT" || type == "MTEXT") {
                    widen(x - radius, y - radius, z);
                    widen(x + radius, y + radius, z);
                }
            });
        }
    };
    size_t begin, end;
    if (m_drawing.FindSection("ENTITIES", begin, end))
        walk(m_drawing, begin + 2, end);
    // The new entities' points were taken as they were added.
    for (int i = 0; i < 3; ++i) {
        m_dMin[i] = std::min(m_dMin[i], m_dNewMin[i]);
        m_dMax[i] = std::max(m_dMax[i], m_dNewMax[i]);
    }
}

// Sets the drawing's extents and the active viewport so that it opens showing everything. An empty
// drawing keeps its settings.
void CDXFOle::ZoomExtent()
{
    if (!m_bOpened || m_bDwg)
        return;
    CalcBound();
    if (m_dMin[0] > m_dMax[0])
        return;
    m_drawing.SetHeaderValues("$EXTMIN", {{10, Num(m_dMin[0])}, {20, Num(m_dMin[1])}, {30, Num(m_dMin[2])}});
    m_drawing.SetHeaderValues("$EXTMAX", {{10, Num(m_dMax[0])}, {20, Num(m_dMax[1])}, {30, Num(m_dMax[2])}});
    // Looked up after the header values are set, since that can change the number of pairs and so
    // the positions.
    const size_t vport = m_drawing.FindTableRecord("VPORT", "*Active");
    if (vport == CDxfText::npos)
        return;
    const size_t end = m_drawing.RecordEnd(vport);
    const double aspect = std::max(m_drawing.Number(vport + 1, end, 41, 1.0), 1e-9);
    const double width = m_dMax[0] - m_dMin[0], height = m_dMax[1] - m_dMin[1];
    // The view must hold the height and also the width at the viewport's aspect. Bounds of 200 by
    // 50 at aspect 2 need 100, and with the 5 percent margin 105. The small lower limit keeps a
    // drawing of a single point from getting a height of 0.
    const double viewHeight = std::max({height, width / aspect, 1e-9}) * 1.05;
    // Replaces values the viewport already has and adds none, so vport and end stay valid from
    // call to call.
    const auto set = [&](int code, double value) {
        const size_t at = m_drawing.Find(vport + 1, end, code);
        if (at != CDxfText::npos)
            m_drawing.pairs[at].value = Num(value);
    };
    set(12, (m_dMin[0] + m_dMax[0]) / 2);
    set(22, (m_dMin[1] + m_dMax[1]) / 2);
    set(40, viewHeight);
}

// Gives the TEXT entities, old and new, one common height taken from the size of the drawing. It
// should follow the last entity added, since later ones change the bounds and bring their own
// height.
void CDXFOle::ResetTextSize()
{
    if (!m_bOpened || m_bDwg)
        return;
    CalcBound();
    if (m_dMin[0] > m_dMax[0])
        return;
    // One percent of the shorter side: bounds of 200 by 50 give a height of 0.5.
    const std::string height = Num(0.01 * std::min(m_dMax[0] - m_dMin[0], m_dMax[1] - m_dMin[1]));
    const auto reset = [&](std::vector<DXF_PAIR>& pairs, size_t begin, size_t end) {
        // Code 40 means a height only within a TEXT, while it is a radius in a circle and a width
        // in a polyline. The flag follows the type of the current record.
        bool text = false;
        for (size_t i = begin; i < end; ++i) {
            if (pairs[i].code == 0)
                text = pairs[i].value == "TEXT";
            else if (text && pairs[i].code == 40)
                pairs[i].value = height;
        }
    };
    size_t begin, end;
    if (m_drawing.FindSection("ENTITIES", begin, end))
        reset(m_drawing.pairs, begin, end);
    // The new texts' heights are the spool's deferred values.
    for (size_t slot = 0; slot < m_newEntities.DeferredCount(); ++slot)
        m_newEntities.SetDeferred(slot, height);
}

// Copies the TEXT entities whose first point lies within the ranges from another drawing, scaled
// by the label factor. In each range x is the lower limit and y the upper one, both included.
void CDXFOle::ImportLabels(const char* path, CVec2Temp<double> xRange, CVec2Temp<double> yRange, float)
{
    if (!m_bOpened || m_bDwg)
        return;
    // The other drawing needs an object of its own, because its version and code page decide how
    // its texts are decoded.
    CDXFOle other;
    if (!other.LoadDrawing(path, false))
        return;
    const float factor = theOption ? theOption->m_ContourOutput.m_ContourMake.m_fLabelFactor : 1.0f;
    const CDxfText& dxf = other.m_drawing;
    size_t begin, end;
    if (!dxf.FindSection("ENTITIES", begin, end))
        return;
    for (size_t i = begin + 2; i < end; i = dxf.RecordEnd(i)) {
        if (dxf.pairs[i].code != 0 || dxf.pairs[i].value != "TEXT")
            continue;
        const size_t e = dxf.RecordEnd(i);
        const double x1 = dxf.Number(i + 1, e, 10, 0), y1 = dxf.Number(i + 1, e, 20, 0), z1 = dxf.Number(i + 1, e, 30, 0);
        // Written as a negation so that a coordinate that is not a number is left out as well.
        if (!(xRange.x <= x1 && x1 <= xRange.y && yRange.x <= y1 && y1 <= yRange.y))
            continue;
        // A text without a second alignment point takes the first one, and the distance d is then
        // 0.
        const double x2 = dxf.Number(i + 1, e, 11, x1), y2 = dxf.Number(i + 1, e, 21, y1), z2 = dxf.Number(i + 1, e, 31, z1);
        const double h = dxf.Number(i + 1, e, 40, 1);
        const double r = dxf.Number(i + 1, e, 50, 0) * M_PI / 180.0;
        const double f = factor;
        const double d = std::hypot(x2 - x1, y2 - y1);
        // The direction across the text, a quarter turn from its writing direction, with 1.57
        // standing in for half of pi.
        const double a = r + 1.57;
        // Moves the base so that the scaled text keeps its middle line. With a height of 10 and a
        // factor of 0.5 the shift is 2.5, and the new height of 5 covers 2.5 to 7.5, still centred
        // on 5.
        const double x1n = x1 + std::cos(a) * (0.5 - 0.5 * f) * h, y1n = y1 + std::sin(a) * (0.5 - 0.5 * f) * h;
        const double x2n = x1n + std::cos(r) * f * d, y2n = y1n + std::sin(r) * f * d;
        const CString text = other.Decode(dxf.Value(i + 1, e, 1));
        CDxfSpool& out = m_newEntities;
        EntityHead(out, "TEXT", m_modelSpace, nullptr);
        // The colour groups are copied as they stand. A text that has none gets none and follows
        // its layer.
        for (int code : {62, 420})
            if (dxf.Find(i + 1, e, code) != CDxfText::npos)
                out.Text(code, dxf.Value(i + 1, e, code));
        out.Text(100, "AcDbText");
        out.Number(10, x1n);
        out.Number(20, y1n);
        out.Number(30, z1);
        out.Deferred(40, Num(f * h));
        // Decoded by the other drawing's code page and encoded again for this one, since the two
        // may differ.
        out.Text(1, Encode(text));
        out.Text(72, dxf.Value(i + 1, e, 72, "0"));
        out.Number(11, x2n);
        out.Number(21, y2n);
        out.Number(31, z2);
        out.Text(100, "AcDbText");
        out.Text(73, dxf.Value(i + 1, e, 73, "0"));
        Widen(x1n, y1n, z1);
        Widen(x2n, y2n, z2);
    }
}

// Finishes the drawing, writes it and hands the saved file to the opener. The frame, the extents
// and the handle seed are changed in the parsed pairs first, and only then are section positions
// taken, as those changes can move them.
void CDXFOle::Save()
{
    if (!m_bOpened || m_bDwg)
        return;
    // 1.
    AfxTraceTime("save ImageFrame");
    SendCommand(theRegFile && theRegFile->GetBool("DEF", 0) ? "ImageFrame on " : "ImageFrame off 0 ");
    if (!theRegFile || theRegFile->GetBool("DEZ", 1))
        SendCommand("zoom e ");
    // 2.
    CString path = m_strPath;
    // A drawing that was added to is saved beside the original: "plan.dxf" becomes "plan_add.dxf".
    // The last four characters are taken as the extension.
    if (!m_bNewDrawing && path.GetLength() >= 4)
        path = path.Left(path.GetLength() - 4) + "_add" + path.Right(4);
    // 3., 4.
    m_drawing.SetHeaderValues("$HANDSEED", {{5, DxfHex(m_nHandSeed)}});
    size_t entitiesBegin = 0, entitiesEnd = 0, objectsBegin = 0, objectsEnd = 0;
    const bool entities = m_drawing.FindSection("ENTITIES", entitiesBegin, entitiesEnd);
    const bool objects = m_drawing.FindSection("OBJECTS", objectsBegin, objectsEnd);
    const std::vector<DXF_PAIR>& pairs = m_drawing.pairs;
    size_t from = 0;
    // The comment line is written afresh below, so one left by an earlier save is skipped and does
    // not pile up.
    if (!pairs.empty() && pairs[0].code == 999 && pairs[0].value == "DXF create from merv")
        from = 1;
    CString error;
    std::FILE* file = AtomicFileOpen(path, &error);
    bool written = file != nullptr;
    if (file) {
        // Written a buffer at a time: the drawing, with the new entities and
        // objects before the ends of their sections.
        CDxfWriter out;
        out.Attach(::fileno(file));
        out.Raw("999\nDXF create from merv\n");
        const auto writePairs = [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                out.Text(pairs[i].code, pairs[i].value);
        };
        // The two sections may stand in either order, so the insertion points are sorted and the
        // pairs written in one pass from front to back.
        std::vector<std::pair<size_t, bool>> splices; // where, and whether the entities go there
        if (entities)
            splices.emplace_back(entitiesEnd, true);
        if (objects)
            splices.emplace_back(objectsEnd, false);
        std::sort(splices.begin(), splices.end());
        for (const auto& [at, isEntities] : splices) {
            writePairs(from, at);
            if (isEntities) {
                // If the writer itself has failed, Flush reports that below. This message is for
                // the case that the spool could not be read back.
                if (!m_newEntities.CopyTo(out) && !out.Failed())
                    error.Format("cannot keep the new entities of %s: %s", path.GetString(),
                                 std::strerror(m_newEntities.Error()));
            } else {
                for (const DXF_PAIR& pair : m_newObjects)
                    out.Text(pair.code, pair.value);
            }
            // Writing resumes at the pair that ends the section, which therefore comes after what
            // was inserted.
            from = at;
        }
        writePairs(from, pairs.size());
        if (!out.Flush())
            error.Format("cannot write %s: %s", path.GetString(), std::strerror(out.Error()));
        // An error from the spool or the writer abandons the file. It is committed only when both
        // have gone through.
        if (!error.IsEmpty()) {
            AtomicFileAbandon(file);
            written = false;
        } else {
            written = AtomicFileCommit(file, &error);
        }
    }
    if (!written) {
        AfxTraceTime("Save DXF Error: %s", error.GetString());
        AfxMessageBox("DXF 文件保存失败。");
        return;
    }
    // Set only after a successful commit, so it does not name a file that was not written.
    m_strSaved = path;
    AfxTraceTime("save ok");
    // 5.
    QThread::msleep(100);
    if (Opener())
        Opener()(path);
}

// Drops the drawing and whatever was added to it, saved or not, and closes a DWG. The path, the
// name of the saved file and the counts for Found are left, so they can still be read afterwards.
void CDXFOle::Close()
{
    m_drawing.pairs.clear();
    m_bStreamed = 0;
    m_nEntitiesOffset = 0;
    m_newEntities.Clear();
    // Inverted limits, so that the first point sets both the minimum and the maximum.
    for (int i = 0; i < 3; ++i) {
        m_dNewMin[i] = DBL_MAX;
        m_dNewMax[i] = -DBL_MAX;
    }
    m_newObjects.clear();
    m_images.clear();
    m_bOpened = 0;
    m_bDwg = 0;
    m_dwg.reset();
    m_modelSpace.clear();
}

// Appends the drawing's entities to items, converted from srcSystem to system 0, and returns the
// size of the whole list, including what was there before the call. The new items belong to the
// caller.
int CDXFOle::GetDrawItems(std::vector<CDI_Base*>& items, int srcSystem)
{
    // 1.
    const int closeCurves = theRegFile ? theRegFile->GetBool("DLC", 0) : 0;
    if (!m_bOpened)
        return int(items.size());
    if (m_bDwg) {
        ReadDwgDataset(m_dwg->dataset, items, srcSystem, closeCurves);
        return int(items.size());
    }
    const CDxfText& drawing = m_drawing;
    // Layer colours for BYLAYER, each looked up once.
    std::map<std::string, uint32_t> layerColors;
    const std::string defaultLayer = "0";
    const auto layerColor = [&](const std::string& layer) -> uint32_t {
        const auto known = layerColors.find(layer);
        if (known != layerColors.end())
            return known->second;
        // A layer missing from the table counts as colour 7, and that result is kept as well, so
        // the table is searched once for each name.
        uint32_t rgb = AciColor(7);
        const size_t record = drawing.FindTableRecord("LAYER", layer.c_str());
        if (record != CDxfText::npos) {
            const size_t e = drawing.RecordEnd(record);
            // The exact colour goes before the index. The index is taken without its sign, so a
            // layer that is switched off still lends its colour.
            if (drawing.Find(record + 1, e, 420) != CDxfText::npos)
                rgb = uint32_t(std::atol(drawing.Value(record + 1, e, 420).c_str())) & 0xffffff;
            else
                rgb = AciColor(GroupInt(std::abs(drawing.Number(record + 1, e, 62, 7))));
        }
        layerColors.emplace(layer, rgb);
        return rgb;
    };
    const auto colorOf = [&](const CDxfEntityReader& dxf) -> Gdiplus::Color {
        uint32_t rgb;
        if (dxf.Has(420)) {
            rgb = uint32_t(std::atol(dxf.Text(420, std::string()).c_str())) & 0xffffff;
        } else {
            // Without a colour an entity counts as 256, BYLAYER. 0 means BYBLOCK, for which 7 is
            // used because the entity is not drawn as part of a block here.
            const int index = GroupInt(dxf.Number(62, 256));
            if (index == 256)
                rgb = layerColor(dxf.Text(8, defaultLayer));
            else if (index == 0)
                rgb = AciColor(7);
            else
                rgb = AciColor(std::abs(index));
        }
        return Gdiplus::Color(0xff000000u | rgb);
    };
    // A tenth of the drawing width, cut to a whole number and at least 1: 25 gives 2, and anything
    // below 20 gives 1.
    const auto widthOf = [](double constantWidth) { return std::max(1, GroupInt(constantWidth * 0.1)); };
    const auto finish = [&](CDILines* line, Gdiplus::Color color, int width) {
        line->m_clrLine = color;
        line->m_nLineWidth = width;
        line->m_nPointWidth = 0;
        items.push_back(line);
    };
    // The vertices of one entity at a time, in buffers kept for the next.
    std::vector<CVec2Temp<double>> points2;
    std::vector<CVec3Temp<double>> points3;
    // Names by the text they come from: a drawing names thousands of
    // entities by a few layers.
    std::map<std::string, CString> names;
    // A text in extended data, code 1000, goes before the layer name. The returned pointer stays
    // valid during the import, because a map does not move its entries when others are added.
    const auto nameOf = [&](const CDxfEntityReader& dxf) -> const char* {
        const std::string& raw = dxf.Text(1000, dxf.Text(8, defaultLayer));
        auto known = names.find(raw);
        if (known == names.end())
            known = names.emplace(raw, Decode(raw)).first;
        return known->second.GetString();
    };
    m_found.clear();
    // 2. One entity, with a POLYLINE's vertices.
    CDxfEntityReader entities([&](const CDxfEntityReader& dxf) {
        const std::string& type = dxf.Type();
        // Counted before anything is filtered out, so Found can name the entities of a drawing
        // that yields no items.
        ++m_found[type];
        const bool hidden = dxf.Number(60, 0) == 1;
        const bool paper = dxf.Number(67, 0) == 1;
        if (hidden || paper)
            return;
        if (type == "LWPOLYLINE") {
            std::vector<CVec2Temp<double>>& points = points2;
            // A copy in the kept buffer, since the reader hands out its own points as constant and
            // the conversion changes them in place.
            points = dxf.Points();
            if (!points.empty()) {
                CCoordinate::ConvertCoordnite(points.data(), int(points.size()), srcSystem, 0, 0);
                const int width = widthOf(dxf.Number(43, 0));
                const Gdiplus::Color color = colorOf(dxf);
                if (closeCurves) {
                    auto* polygon = new CDIPolygon(points, nullptr, nameOf(dxf));
                    polygon->m_bFill = 0;
                    finish(polygon, color, width);
                } else {
                    finish(new CDILines(nameOf(dxf), points, float(dxf.Number(38, 0))), color, width);
                }
            }
        } else if (type == "LINE") {
            std::vector<CVec3Temp<double>> points = {{dxf.Number(10, 0), dxf.Number(20, 0), dxf.Number(30, 0)},
                                                     {dxf.Number(11, 0), dxf.Number(21, 0), dxf.Number(31, 0)}};
            CCoordinate::ConvertCoordnite(points.data(), 2, srcSystem, 0, 0);
            finish(new CDILines(points, nameOf(dxf)), colorOf(dxf), 1);
        } else if (type == "POINT") {
            // A point becomes a text item that carries its name as the label.
            CVec3Temp<double> point(dxf.Number(10, 0), dxf.Number(20, 0), dxf.Number(30, 0));
            CCoordinate::ConvertCoordnite(&point, 1, srcSystem, 0, 0);
            const char* name = nameOf(dxf);
            auto* text = new CDIText(D3DXVECTOR3(float(point.x), float(point.y), float(point.z)), name, name);
            // The label's position keeps every digit; the float vector above is its height.
            text->m_vCoord = CVec2Temp<double>(point.x, point.y);
            // Has to follow the change of position above, or the bounds would belong to the
            // rounded one.
            text->CalcBound();
            items.push_back(text);
        } else if (type == "POLYLINE") {
            const int flags = GroupInt(dxf.Number(70, 0));
            // Meshes and polyface meshes make nothing; a 3D polyline keeps
            // its vertices' heights, a 2D one has the one elevation.
            const bool threeD = (flags & 8) != 0;
            // Bit 16 marks a polygon mesh and bit 64 a polyface mesh. Their vertices form no
            // single line.
            if ((flags & (16 | 64)) == 0) {
                const double elevation = dxf.Number(30, 0);
                std::vector<CVec3Temp<double>>& points = points3;
                points.clear();
                for (const CDxfEntityReader::VERTEX& vertex : dxf.Vertices()) {
                    if (GroupInt(vertex.flags) & 16)
                        continue; // a spline frame's control point
                    points.emplace_back(vertex.x, vertex.y, threeD ? vertex.z : elevation);
                }
                if (!points.empty()) {
                    CCoordinate::ConvertCoordnite(points.data(), int(points.size()), srcSystem, 0, 0);
                    double constant = dxf.Number(43, -1);
                    // Without a constant width the start and end widths count if they agree: 30
                    // and 30 give 30, which is drawn 3 wide, while 30 and 10 give 0, which is
                    // drawn 1 wide.
                    if (constant < 0) {
                        const double start = dxf.Number(40, 0), stop = dxf.Number(41, 0);
                        constant = start == stop ? start : 0;
                    }
                    finish(new CDILines(points, nameOf(dxf)), colorOf(dxf), widthOf(constant));
                }
            }
        } else if (type == "HATCH") {
            const double elevation = dxf.Number(30, 0);
            // Each boundary path becomes a polygon of its own, holes included, and they share the
            // name and colour of the hatch.
            for (std::vector<CVec2Temp<double>>& ring : HatchPaths(dxf.HatchPairs())) {
                std::vector<CVec3Temp<double>>& points = points3;
                points.clear();
                for (const CVec2Temp<double>& p : ring)
                    points.emplace_back(p.x, p.y, elevation);
                CCoordinate::ConvertCoordnite(points.data(), int(points.size()), srcSystem, 0, 0);
                auto* polygon = new CDIPolygon(points, nameOf(dxf));
                polygon->m_bFill = 0;
                finish(polygon, colorOf(dxf), 1);
            }
        }
    });

    size_t begin, end;
    if (!drawing.FindSection("ENTITIES", begin, end))
        return int(items.size());
    // The section in memory is empty in this case, so the entities are read from the file.
    if (m_bStreamed) {
        ReadEntities(entities, items);
        return int(items.size());
    }
    // The end pair is passed on too, because Add has to see it to know that the last entity is
    // finished. The loop stops when Add returns false.
    for (size_t i = begin + 2; i <= end && entities.Add(drawing.pairs[i].code, drawing.pairs[i].value); ++i) {
    }
    // 3.
    return int(items.size());
}

CString CDXFOle::Found() const
{
    CString text;
    for (const auto& [type, count] : m_found) {
        CString one;
        one.Format("%s%s %zu", text.IsEmpty() ? "" : "、", type.c_str(), count);
        text += one;
    }
    return text.IsEmpty() ? CString("没有实体") : text;
}

// The import dialog's "dxf" and "dwg" rows: the coordinate system asked,
// the drawing's items to the active view.
namespace {

int ImportDrawing(CDlgKmz& dialog, const char* path, int)
{
    // The system is asked before the file is opened, and -1 ends the import without reading
    // anything.
    const int system = CCoordinate::GetProjPrompted();
    if (system == -1)
        return 0;
    CDXFOle drawing;
    std::vector<CDI_Base*> items;
    if (!drawing.Open(path, 0))
        return 0;
    // Nothing usable was found, so the user is told which entities the drawing does hold.
    if (drawing.GetDrawItems(items, system) == 0) {
        CDlgKmz::TellNothingImported(path, CString("（") + drawing.Found() + "）");
        drawing.Close();
        return 0;
    }
    if (theActiveView) {
        theActiveView->AddMultiDrawItems(items, dialog.m_bAutoCenter, dialog.m_bRepeated);
        // The view has taken the items over. Clearing the list keeps the loop below from deleting
        // them, while without an active view that loop frees them.
        items.clear();
    }
    for (CDI_Base* item : items)
        delete item;
    drawing.Close();
    return 0;
}

// Initialising this constant registers the importer when the program starts. Both extensions share
// one function, since Open tells them apart by the path. The comma expression yields true just to
// give the constant a value.
const bool kDrawingRegistered =
    (CDlgKmz::RegisterImporter("dxf", ImportDrawing), CDlgKmz::RegisterImporter("dwg", ImportDrawing), true);

} // namespace
