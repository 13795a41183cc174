// The GPX readers of CDlgKmz: byte scanners over the whole text.

#include "transfile/DlgKmz.h"
#include "transfile/KmlText.h"
#include "transfile/TrackText.h"

#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "terrainkit/SRTM.h"

#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool StartsWith(const char* p, const char* end, std::string_view text)
{
    return size_t(end - p) >= text.size() && std::memcmp(p, text.data(), text.size()) == 0;
}

// The element name followed by white space, '/' or '>'.
bool StartsWithTag(const char* p, const char* end, std::string_view name)
{
    if (!StartsWith(p, end, name) || p + name.size() >= end)
        return false;
    const char next = p[name.size()];
    return next == '>' || next == '/' || IsBlank(next);
}

std::string_view Between(const char* start, const char* stop)
{
    return start && start <= stop ? std::string_view(start, size_t(stop - start)) : std::string_view();
}

// A GPX point's start tag: its attributes, and whether it closes itself.
struct POINT_TAG {
    std::string_view lat, lon;
    bool hasPosition = false;
    bool selfClosing = false;
    const char* next = nullptr; // after the tag's '>'
};

bool ReadPointTag(const char* q, const char* end, size_t nameLength, POINT_TAG& tag)
{
    const char* gt = static_cast<const char*>(std::memchr(q, '>', size_t(end - q)));
    if (!gt)
        return false;
    const std::string_view attrs(q + nameLength, size_t(gt - q) - nameLength);
    tag.hasPosition = XmlAttribute(attrs, "lat", tag.lat) && XmlAttribute(attrs, "lon", tag.lon);
    if (tag.hasPosition) {
        tag.lat = TrimBlanks(tag.lat);
        tag.lon = TrimBlanks(tag.lon);
        tag.hasPosition = !tag.lat.empty() && !tag.lon.empty();
    }
    tag.selfClosing = gt > q && gt[-1] == '/';
    tag.next = gt + 1;
    return true;
}

// "%d-%d-%dT%d:%d:%d" with an optional fraction and zone: "Z" or an offset is
// UTC, no zone local time.
bool ReadGpxTime(std::string_view text, unsigned long& out)
{
    text = TrimBlanks(text);
    const std::string s(text.substr(0, 64));
    int y, mo, d, h, mi, sec, used = 0;
    if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6)
        return false;
    if (y < 1970 || y > 2105 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 24 || mi < 0 || mi > 59
        || sec < 0 || sec > 60)
        return false;
    size_t i = size_t(used);
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        }
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = sec;
    std::time_t value;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        value = timegm(&t);
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int oh = 0, om = 0;
        const char sign = s[i];
        if (std::sscanf(s.c_str() + i + 1, "%2d:%2d", &oh, &om) < 1
            && std::sscanf(s.c_str() + i + 1, "%2d%2d", &oh, &om) < 1)
            return false;
        if (oh > 23 || om > 59 || oh < 0 || om < 0)
            return false;
        const long offset = (oh * 60L + om) * 60L;
        value = timegm(&t) - (sign == '+' ? offset : -offset);
    } else {
        t.tm_isdst = -1;
        value = std::mktime(&t);
    }
    if (value < 0)
        return false;
    out = static_cast<unsigned long>(value);
    return true;
}

} // namespace

void CDlgKmz::ImportGpx(const char* path)
{
    CImportText file;
    if (!file.Read(path))
        return;
    const std::string_view text = file.View();
    const bool cp936 = XmlIsCp936(text);
    const char* const begin = text.data();
    const char* const end = begin + text.size();

    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    // A point takes some 25 bytes at the least: room that is never touched
    // costs nothing, and the list does not grow by copies.
    rows.reserve(text.size() / 25 + 1);
    std::string name, description, trackName, trackDescription;
    std::string segment; // the track segment's tuples
    std::string point, ele;
    POINT_TAG tag;
    bool inPoint = false, inTrack = false, inSegment = false, hasEle = false;
    size_t segmentHeights = 0;
    const std::string_view kNoHeight = ",-9999 ";
    const char* nameStart = nullptr;
    const char* descStart = nullptr;
    const char* eleStart = nullptr;

    auto finishPoint = [&] {
        point.clear();
        if (tag.hasPosition) {
            point.append(tag.lon).append(",").append(tag.lat);
            const bool height = hasEle && !ele.empty();
            if (height)
                point.append(",").append(ele);
            if (inSegment) {
                segment += point;
                // A point without height in a line of heights has none, not 0 m.
                if (height) {
                    segment += ' ';
                    ++segmentHeights;
                } else {
                    segment += kNoHeight;
                }
            }
            point += ' ';
        }
        rows.push_back(MakePlace(name, description, point));
        inPoint = false;
    };
    auto finishSegment = [&] {
        if (!segment.empty()) {
            if (segmentHeights == 0) {
                // No point has a height: the line has none.
                std::string flat;
                flat.reserve(segment.size());
                size_t at = 0;
                for (size_t hit; (hit = segment.find(kNoHeight, at)) != std::string::npos; at = hit + kNoHeight.size())
                    flat.append(segment, at, hit - at).append(" ");
                flat.append(segment, at, std::string::npos);
                segment.swap(flat);
            }
            rows.push_back(MakePlace(trackName, trackDescription, segment));
        }
        segment.clear();
        segmentHeights = 0;
    };

    const char* p = begin;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        const char* q = p + 1;
        if (StartsWith(q, end, "name>") || StartsWith(q, end, "time>")) {
            nameStart = q + 5;
        } else if (StartsWith(q, end, "/name>") || StartsWith(q, end, "/time>")) {
            if (nameStart)
                XmlElementText(Between(nameStart, p), cp936, name);
            // The track's own name names each of its segments.
            if (nameStart && inTrack && !inPoint && !inSegment && q[1] == 'n')
                trackName = name;
            nameStart = nullptr;
        } else if (StartsWith(q, end, "desc>")) {
            descStart = q + 5;
        } else if (StartsWith(q, end, "/desc>")) {
            if (descStart)
                XmlElementText(Between(descStart, p), cp936, description);
            if (descStart && inTrack && !inPoint && !inSegment)
                trackDescription = description;
            descStart = nullptr;
        } else if (StartsWith(q, end, "ele>")) {
            eleStart = q + 4;
        } else if (StartsWith(q, end, "/ele>")) {
            if (inPoint && eleStart) {
                ele = TrimBlanks(Between(eleStart, p));
                hasEle = true;
            }
            eleStart = nullptr;
        } else if (StartsWithTag(q, end, "trkpt") || StartsWithTag(q, end, "wpt")) {
            const size_t length = q[0] == 't' ? 5 : 3;
            if (!ReadPointTag(q, end, length, tag))
                break;
            name.clear();
            description.clear();
            point.clear();
            ele.clear();
            hasEle = false;
            inPoint = true;
            if (tag.selfClosing)
                finishPoint();
            p = tag.next;
            continue;
        } else if (StartsWith(q, end, "/trkpt>") || StartsWith(q, end, "/wpt>")) {
            if (inPoint)
                finishPoint();
        } else if (StartsWithTag(q, end, "trk")) {
            // A track without its own name takes none from the points before it.
            name.clear();
            description.clear();
            trackName.clear();
            trackDescription.clear();
            inTrack = true;
        } else if (StartsWith(q, end, "/trk>")) {
            inTrack = false;
        } else if (StartsWithTag(q, end, "trkseg")) {
            inSegment = q[6] != '/';
        } else if (StartsWith(q, end, "/trkseg>")) {
            finishSegment();
            inSegment = false;
        }
        p = q;
    }
    finishSegment();
    file.Release(); // the rows hold their own texts

    Clear();
    AddPlaces(rows);
    if (m_places.empty())
        NoteFound("GPX 文件中没有航点或轨迹点。");
}

int CDlgKmz::ImportGpxTimeLine(const char* path)
{
    CImportText file;
    if (!file.Read(path))
        return 0;
    const std::string_view text = file.View();
    const bool cp936 = XmlIsCp936(text);
    const char* const begin = text.data();
    const char* const end = begin + text.size();

    struct TIMED {
        std::vector<CVec3Temp<double>> points;
        std::vector<unsigned long> times;
    };
    TIMED segment, waypoints;
    segment.points.reserve(text.size() / 25 + 1);
    segment.times.reserve(text.size() / 25 + 1);
    std::vector<CDI_Base*> lines;
    std::string trackName;
    POINT_TAG tag;
    bool inPoint = false, inSegment = false, hasTime = false;
    unsigned long pointTime = 0;
    double ele = 0;
    const char* nameStart = nullptr;
    const char* timeStart = nullptr;
    const char* eleStart = nullptr;

    auto makeLine = [&](TIMED& timed) {
        if (timed.points.empty())
            return;
        lines.push_back(MakeTimeLine(timed.points, timed.times, trackName.c_str()));
        timed.points.clear();
        timed.times.clear();
    };
    auto finishPoint = [&] {
        inPoint = false;
        double lat, lon;
        if (!hasTime || !tag.hasPosition || !ReadNumber(tag.lat, lat) || !ReadNumber(tag.lon, lon))
            return;
        TIMED& to = inSegment ? segment : waypoints;
        to.points.emplace_back(lon, lat, ele);
        to.times.push_back(pointTime);
    };

    const char* p = begin;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        const char* q = p + 1;
        if (StartsWith(q, end, "name>")) {
            nameStart = q + 5;
        } else if (StartsWith(q, end, "/name>")) {
            if (nameStart && trackName.empty())
                XmlElementText(Between(nameStart, p), cp936, trackName);
            nameStart = nullptr;
        } else if (StartsWith(q, end, "time>")) {
            timeStart = q + 5;
        } else if (StartsWith(q, end, "/time>")) {
            if (timeStart && inPoint)
                hasTime = ReadGpxTime(Between(timeStart, p), pointTime);
            timeStart = nullptr;
        } else if (StartsWith(q, end, "ele>")) {
            eleStart = q + 4;
        } else if (StartsWith(q, end, "/ele>")) {
            if (inPoint && eleStart && !ReadNumber(Between(eleStart, p), ele))
                ele = CSRTM::NO_DATA;
            eleStart = nullptr;
        } else if (StartsWithTag(q, end, "trkpt") || StartsWithTag(q, end, "wpt")) {
            const size_t length = q[0] == 't' ? 5 : 3;
            if (!ReadPointTag(q, end, length, tag))
                break;
            hasTime = false;
            ele = CSRTM::NO_DATA;
            inPoint = true;
            if (tag.selfClosing)
                finishPoint();
            p = tag.next;
            continue;
        } else if (StartsWith(q, end, "/trkpt>") || StartsWith(q, end, "/wpt>")) {
            if (inPoint)
                finishPoint();
        } else if (StartsWithTag(q, end, "trk")) {
            trackName.clear();
        } else if (StartsWithTag(q, end, "trkseg")) {
            inSegment = q[6] != '/';
        } else if (StartsWith(q, end, "/trkseg>")) {
            makeLine(segment);
            inSegment = false;
        }
        p = q;
    }
    makeLine(segment);
    makeLine(waypoints);
    file.Release();

    Clear();
    if (lines.empty()) {
        NoteFound("GPX 文件中没有带时间的航点或轨迹点。");
        return -1;
    }
    if (!the2dMap) {
        for (CDI_Base* line : lines)
            delete line;
        return 0;
    }
    for (CDI_Base* line : lines)
        the2dMap->AddDrawItem(line, 1, 1);
    return 0;
}
