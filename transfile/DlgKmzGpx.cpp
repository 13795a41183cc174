// The GPX readers of CDlgKmz, over the XML parser a piece at a time.

#include "transfile/DlgKmz.h"
#include "transfile/KmlText.h"
#include "transfile/TrackText.h"
#include "transfile/XmlStream.h"

#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "terrainkit/SRTM.h"
#include "win/MessageBox.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <string>
#include <string_view>

namespace {

// GPX's own elements (1.0 and 1.1); extensions of other schemas are not read.
bool IsGpx(std::string_view ns) { return ns.empty() || ns.find("topografix.com/GPX") != std::string_view::npos; }

// Track points and waypoints take the same path through both readers; a route point (rtept) is not
// matched and gives nothing.
bool IsPoint(std::string_view local) { return local == "trkpt" || local == "wpt"; }

// A GPX point's position attributes.
struct POINT_TAG {
    std::string lat, lon;
    bool hasPosition = false;
};

// The tag is reused from point to point, so both texts are cleared first; otherwise a point
// lacking lon would inherit the previous one's. The first lat and the first lon count.
void ReadPointTag(const std::vector<XML_ATTRIBUTE>& attributes, POINT_TAG& tag)
{
    bool lat = false, lon = false;
    tag.lat.clear();
    tag.lon.clear();
    for (const XML_ATTRIBUTE& a : attributes) {
        if (a.name == "lat" && !lat) {
            tag.lat = TrimBlanks(a.value);
            lat = true;
        } else if (a.name == "lon" && !lon) {
            tag.lon = TrimBlanks(a.value);
            lon = true;
        }
    }
    // Blank attributes count as no position. Whether the texts are numbers is not checked here:
    // GpxTimeReader::FinishPoint does that, while GpxRowReader copies them as they stand.
    tag.hasPosition = lat && lon && !tag.lat.empty() && !tag.lon.empty();
}

// Opens the file for a reader, or tells that it cannot be and gives false.
bool CanRead(const char* path)
{
    std::error_code error;
    // The regular-file test comes first because fopen with "rb" can succeed on a directory. The
    // file is opened only to prove that it can be read and closed at once; ReadXmlFile is given
    // the path again.
    if (path && *path && std::filesystem::is_regular_file(path, error))
        if (FILE* file = std::fopen(path, "rb")) {
            std::fclose(file);
            return true;
        }
    TellUnreadImport(path);
    return false;
}

// Gives 0 when the size cannot be had. That is enough here, since the result only sizes reserves.
size_t FileSize(const char* path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size_t(size);
}

// "%d-%d-%dT%d:%d:%d" with an optional fraction and zone: "Z" or an offset is
// UTC, no zone local time.
bool ReadGpxTime(std::string_view text, unsigned long& out)
{
    text = TrimBlanks(text);
    // The copy gives sscanf a zero-terminated text, and the cut at 64 characters bounds it.
    const std::string s(text.substr(0, 64));
    int y, mo, d, h, mi, sec, used = 0;
    // %n stores how many characters were read and is not counted in the result, hence 6 for seven
    // conversions. The fraction and zone are looked for from that position.
    if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6)
        return false;
    // Only coarse ranges are tested: hour 24, second 60 or 31 April pass and are carried over by
    // timegm or mktime, so 24:00:00 becomes 00:00:00 of the next day.
    if (y < 1970 || y > 2105 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 24 || mi < 0 || mi > 59
        || sec < 0 || sec > 60)
        return false;
    size_t i = size_t(used);
    // The fraction is skipped, not rounded: 45.9 s counts as 45. The index must end on the zone
    // character for the tests below.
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
        // The offset is how far local time runs ahead of UTC, so it is subtracted: 08:00:00+08:00
        // gives 8 * 3600 = 28800 s and thus 00:00:00 UTC, while a '-' zone adds.
        const long offset = (oh * 60L + om) * 60L;
        value = timegm(&t) - (sign == '+' ? offset : -offset);
    } else {
        // -1 lets mktime decide whether daylight saving applies on that date.
        t.tm_isdst = -1;
        value = std::mktime(&t);
    }
    // Catches mktime's failure value -1 and times that the zone moves before the epoch, such as
    // 1970-01-01T00:00:00+08:00 (-28800), which would turn into huge unsigned values.
    if (value < 0)
        return false;
    out = static_cast<unsigned long>(value);
    return true;
}

} // namespace

namespace {

// One row per point, and one per track segment with all its points.
class GpxRowReader : public CXmlHandler {
public:
    explicit GpxRowReader(std::vector<std::unique_ptr<KMZ_PLACE>>& rows) : m_rows(rows) {}

    void Start(std::string_view local, std::string_view ns, const std::vector<XML_ATTRIBUTE>& attributes) override
    {
        if (!IsGpx(ns))
            return;
        if (IsPoint(local)) {
            ReadPointTag(attributes, m_tag);
            m_name.clear();
            m_description.clear();
            m_point.clear();
            m_ele.clear();
            m_hasEle = false;
            m_inPoint = true;
        } else if (local == "trk") {
            // A track without its own name takes none from the points before it.
            m_name.clear();
            m_description.clear();
            m_trackName.clear();
            m_trackDescription.clear();
            m_inTrack = true;
        } else if (local == "trkseg") {
            m_inSegment = true;
        }
    }

    void End(std::string_view local, std::string_view ns, std::string_view text) override
    {
        if (!IsGpx(ns))
            return;
        // A point with a time but no name is listed under its time. When it has both, the element
        // that ends later stays; GPX puts time before name, so the name wins.
        if (local == "name" || local == "time") {
            m_name = text;
            // The track's own name names each of its segments.
            if (m_inTrack && !m_inPoint && !m_inSegment && local == "name")
                m_trackName = m_name;
        } else if (local == "desc") {
            m_description = text;
            if (m_inTrack && !m_inPoint && !m_inSegment)
                m_trackDescription = m_description;
        } else if (local == "ele") {
            if (m_inPoint) {
                m_ele = TrimBlanks(text);
                m_hasEle = true;
            }
        } else if (IsPoint(local)) {
            if (m_inPoint)
                FinishPoint();
        } else if (local == "trk") {
            m_inTrack = false;
        } else if (local == "trkseg") {
            FinishSegment();
            m_inSegment = false;
        }
    }

    // Drops what was gathered so far, so that reading again does not give rows twice. The whole
    // vector is emptied, not just this reader's part, so the caller must pass an empty one. Fields
    // not reset here are set anew when the next point starts.
    void Restart() override
    {
        m_rows.clear();
        m_segment.clear();
        m_segmentHeights = 0;
        m_inPoint = m_inTrack = m_inSegment = m_hasEle = false;
        m_name.clear();
        m_description.clear();
        m_trackName.clear();
        m_trackDescription.clear();
    }

    // Needed after the parser returns: a file broken inside a segment still gives a row of the
    // points completed before the fault. After a properly closed segment it does nothing.
    void Finish() { FinishSegment(); }

private:
    // The leading comma makes this the tuple's third number and the trailing blank ends the tuple.
    // FinishSegment searches for exactly this text.
    static constexpr std::string_view kNoHeight = ",-9999 ";

    // Writes longitude first, as KML does: lat 39.9, lon 116.3, ele 50 gives "116.3,39.9,50 ".
    // Without ele the point's own row gets "116.3,39.9 " and the segment "116.3,39.9,-9999 ". A
    // point without a position still gives a row, with empty coordinates.
    void FinishPoint()
    {
        m_point.clear();
        if (m_tag.hasPosition) {
            m_point.append(m_tag.lon).append(",").append(m_tag.lat);
            const bool height = m_hasEle && !m_ele.empty();
            if (height)
                m_point.append(",").append(m_ele);
            if (m_inSegment) {
                m_segment += m_point;
                // A point without height in a line of heights has none, not 0 m.
                if (height) {
                    m_segment += ' ';
                    // Counts real heights; a single one makes FinishSegment keep the placeholders
                    // of the other points.
                    ++m_segmentHeights;
                } else {
                    m_segment += kNoHeight;
                }
            }
            m_point += ' ';
        }
        m_rows.push_back(MakePlace(m_name, m_description, m_point));
        m_inPoint = false;
    }

    void FinishSegment()
    {
        if (!m_segment.empty()) {
            if (m_segmentHeights == 0) {
                // No point has a height: the line has none.
                std::string flat;
                flat.reserve(m_segment.size());
                size_t at = 0;
                // Each placeholder shrinks to the blank that separates tuples: "1,2,-9999
                // 3,4,-9999 " becomes "1,2 3,4 ".
                for (size_t hit; (hit = m_segment.find(kNoHeight, at)) != std::string::npos; at = hit + kNoHeight.size())
                    flat.append(m_segment, at, hit - at).append(" ");
                flat.append(m_segment, at, std::string::npos);
                m_segment.swap(flat);
            }
            m_rows.push_back(MakePlace(m_trackName, m_trackDescription, m_segment));
        }
        m_segment.clear();
        m_segmentHeights = 0;
    }

    std::vector<std::unique_ptr<KMZ_PLACE>>& m_rows;
    std::string m_name, m_description, m_trackName, m_trackDescription;
    std::string m_segment; // the track segment's tuples
    std::string m_point, m_ele;
    POINT_TAG m_tag;
    bool m_inPoint = false, m_inTrack = false, m_inSegment = false, m_hasEle = false;
    size_t m_segmentHeights = 0;
};

// The points with times: one line per track segment, one of the waypoints.
class GpxTimeReader : public CXmlHandler {
public:
    // points[i] belongs to times[i]; both grow and are cleared together.
    struct TIMED {
        std::vector<CVec3Temp<double>> points;
        std::vector<unsigned long> times;
    };

    // The reader appends new items to the caller's vector and deletes them only in Restart;
    // afterwards they are the caller's to hand on or delete.
    explicit GpxTimeReader(std::vector<CDI_Base*>& lines) : m_lines(lines) {}

    void Start(std::string_view local, std::string_view ns, const std::vector<XML_ATTRIBUTE>& attributes) override
    {
        if (!IsGpx(ns))
            return;
        if (IsPoint(local)) {
            ReadPointTag(attributes, m_tag);
            m_hasTime = false;
            m_ele = CSRTM::NO_DATA;
            m_inPoint = true;
        } else if (local == "trk") {
            m_trackName.clear();
        } else if (local == "trkseg") {
            m_inSegment = true;
        }
    }

    void End(std::string_view local, std::string_view ns, std::string_view text) override
    {
        if (!IsGpx(ns))
            return;
        if (local == "name") {
            // The first non-empty name since the track began is kept, so names of its points do
            // not replace the track's own.
            if (m_trackName.empty())
                m_trackName = text;
        } else if (local == "time") {
            // A time outside a point, such as the one in the file's metadata, is ignored. One that
            // cannot be read leaves the point untimed, and FinishPoint then drops it.
            if (m_inPoint)
                m_hasTime = ReadGpxTime(text, m_pointTime);
        } else if (local == "ele") {
            if (m_inPoint && !ReadNumber(text, m_ele))
                m_ele = CSRTM::NO_DATA;
        } else if (IsPoint(local)) {
            if (m_inPoint)
                FinishPoint();
        } else if (local == "trkseg") {
            MakeLine(m_segment);
            m_inSegment = false;
        }
    }

    void Restart() override
    {
        for (CDI_Base* line : m_lines)
            delete line;
        m_lines.clear();
        m_segment = TIMED();
        m_waypoints = TIMED();
        m_trackName.clear();
        m_inPoint = m_inSegment = m_hasTime = false;
    }

    // The order sets the order of the lines: a segment left open by a broken file comes first,
    // then one line of the waypoints collected over the whole file.
    void Finish()
    {
        MakeLine(m_segment);
        MakeLine(m_waypoints);
    }

    void Reserve(size_t points)
    {
        m_segment.points.reserve(points);
        m_segment.times.reserve(points);
    }

private:
    void MakeLine(TIMED& timed)
    {
        if (timed.points.empty())
            return;
        m_lines.push_back(MakeTimeLine(timed.points, timed.times, m_trackName.c_str()));
        timed.points.clear();
        timed.times.clear();
    }

    void FinishPoint()
    {
        // Cleared before the checks, so that a rejected point is closed too.
        m_inPoint = false;
        double lat, lon;
        // A point lacking a time or a numeric position is left out of the line; its neighbours are
        // then joined directly. A missing height does not reject it, as m_ele then holds NO_DATA.
        if (!m_hasTime || !m_tag.hasPosition || !ReadNumber(m_tag.lat, lat) || !ReadNumber(m_tag.lon, lon))
            return;
        TIMED& to = m_inSegment ? m_segment : m_waypoints;
        to.points.emplace_back(lon, lat, m_ele);
        to.times.push_back(m_pointTime);
    }

    std::vector<CDI_Base*>& m_lines;
    TIMED m_segment, m_waypoints;
    std::string m_trackName;
    POINT_TAG m_tag;
    bool m_inPoint = false, m_inSegment = false, m_hasTime = false;
    // Valid only while m_hasTime is set.
    unsigned long m_pointTime = 0;
    double m_ele = 0;
};

} // namespace

void CDlgKmz::ImportGpx(const char* path)
{
    if (!CanRead(path))
        return;
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    // A point takes some 25 bytes at the least: room that is never touched
    // costs nothing, and the list does not grow by copies.
    rows.reserve(FileSize(path) / 25 + 1);
    GpxRowReader reader(rows);
    XML_PROBLEM problem;
    ReadXmlFile(path, reader, problem);
    reader.Finish();
    TellXmlProblem(path, problem);

    // The old list is emptied only once the new file has been read, so an unreadable file leaves
    // it as it was.
    Clear();
    AddPlaces(rows);
    if (m_places.empty())
        NoteFound("GPX 文件中没有航点或轨迹点。");
}

int CDlgKmz::ImportGpxTimeLine(const char* path)
{
    if (!CanRead(path))
        return 0;
    // Raw owning pointers: each way out below must either hand the lines to the map or delete
    // them.
    std::vector<CDI_Base*> lines;
    GpxTimeReader reader(lines);
    reader.Reserve(FileSize(path) / 25 + 1);
    XML_PROBLEM problem;
    ReadXmlFile(path, reader, problem);
    reader.Finish();
    TellXmlProblem(path, problem);

    Clear();
    if (lines.empty()) {
        NoteFound("GPX 文件中没有带时间的航点或轨迹点。");
        return -1;
    }
    if (!the2dMap) {
        // Without a 2D map nobody takes the lines over, so they are freed here.
        for (CDI_Base* line : lines)
            delete line;
        return 0;
    }
    for (CDI_Base* line : lines)
        the2dMap->AddDrawItem(line, 1, 1);
    return 0;
}
