// The line-based track and point readers of CDlgKmz (OziExplorer, NMEA, GPS
// velocities, Arc Ungenerate, Magellan, RTK, CSV) and the dispatch of every
// track, point, kps, kcd and OSM file.

#include "transfile/DlgKmz.h"
#include "transfile/TrackText.h"

#include "planview/ChildView.h"
#include "planview/DIArrow.h"
#include "planview/DILines.h"
#include "satfix/ComGPS.h"
#include "terrainkit/SRTM.h"
#include "win/MessageBox.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Declared apart from its definition because GCC does not accept the trailing attribute on a
// definition. It makes the compiler check the arguments against the format.
std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = FormatCLocale(fmt, args);
    va_end(args);
    return out;
}

// A number as the C library's atof reads it: the longest prefix, 0 for none.
double LeadingNumber(std::string_view text)
{
    // A string_view need not end in a null character, so the parser gets a terminated copy.
    // Characters past the first 64 after the blanks do not count.
    const std::string copy(TrimLeftBlanks(text).substr(0, 64));
    return ParseDoubleC(copy.c_str());
}

bool Contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

void TellLine(int number, std::string_view line)
{
    CString message;
    // The precision passed for %.*s bounds the text, which has no terminator of its own. It must
    // be an int and is cut to 200 bytes.
    message.Format("第 %d 行格式错误，未导入：%.*s", number, int(std::min<size_t>(line.size(), 200)), line.data());
    TellImportProblem(message, MB_OK | MB_ICONWARNING);
}

// D.MMSS: degrees, two digits of minutes, two of seconds, further digits
// fractions of a second; the sign of the text applies to the whole value.
double DmsValue(std::string_view text)
{
    text = TrimBlanks(text);
    // The sign is held apart because the whole degrees may be 0: "-0.3015" is 30 minutes 15
    // seconds and must become -0.504167, though its degrees alone carry no sign.
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double degrees = 0;
    size_t i = 0;
    // Reading stops at the first character that is not a digit; text without digits comes out as
    // 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        degrees = degrees * 10 + (text[i] - '0');
    std::string fraction;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            fraction += text[i];
    // Short fractions are filled on the right, as the digits count by position: "12.3" is 12
    // degrees 30 minutes, not 3.
    while (fraction.size() < 4)
        fraction += '0';
    const int minutes = (fraction[0] - '0') * 10 + (fraction[1] - '0');
    double seconds = (fraction[2] - '0') * 10 + (fraction[3] - '0');
    // Digits from the fifth on weigh 0.1, 0.01 and so on of a second. "12.345678" is 12 degrees,
    // 34 minutes and 56.78 seconds, or 12.582439.
    double scale = 0.1;
    for (size_t k = 4; k < fraction.size(); ++k, scale /= 10)
        seconds += (fraction[k] - '0') * scale;
    const double value = degrees + minutes / 60.0 + seconds / 3600.0;
    return negative ? -value : value;
}

// Magellan's ddmm.mm and dddmm.mm into degrees.
double MagellanDegrees(double v)
{
    // 12130.5 splits into 121 and 30.5, giving 121.508333. Truncation towards zero keeps degrees
    // and minutes of one sign: -4530 gives -45.5.
    const double whole = std::trunc(v * 0.01);
    return whole + (v - 100 * whole) / 60;
}

// A waypoint sentence: NMEA's $--WPL (lat, N/S, lon, E/W, name) or
// Magellan's $PMGNWPL (lat, N/S, lon, E/W, altitude, M/F, name, comment, icon).
struct WAYPOINT_SENTENCE {
    // The altitude is in metres once read, and stays 0 for a WPL sentence, which has none.
    double lat = 0, lon = 0, alt = 0;
    std::string name, comment;
};

// The fields of out count only when this returns true, since the position is stored before its
// range is checked.
bool ReadWaypointSentence(std::string_view line, WAYPOINT_SENTENCE& out)
{
    line = TrimBlanks(line);
    const bool magellan = line.substr(0, 9) == "$PMGNWPL,";
    // The two characters after "$" are the talker and may be anything, so "$GPWPL," passes. The
    // size test keeps substr within the line.
    if (!magellan && !(line.size() > 7 && line[0] == '$' && line.substr(3, 4) == "WPL,"))
        return false;
    // The checksum is no part of the last field.
    if (const size_t star = line.rfind('*'); star != std::string_view::npos && line.size() - star <= 3)
        line = line.substr(0, star);
    const auto f = SplitFields(line, ',');
    // The name is the last field required: the eighth with Magellan, the sixth with WPL, the
    // sentence's own type being field 0.
    if (f.size() < (magellan ? 8u : 6u))
        return false;
    double lat, lon;
    if (!ReadNumber(f[1], lat) || !ReadNumber(f[3], lon))
        return false;
    out.lat = MagellanDegrees(lat);
    out.lon = MagellanDegrees(lon);
    // Only "S" and "W" turn the sign; any other text in these fields, or none, leaves the value as
    // read.
    if (TrimBlanks(f[2]) == "S")
        out.lat = -out.lat;
    if (TrimBlanks(f[4]) == "W")
        out.lon = -out.lon;
    // Checked on the converted degrees, so 9130.0 N, which is 91.5, is refused.
    if (std::abs(out.lat) > 90 || std::abs(out.lon) > 180)
        return false;
    if (magellan) {
        // An altitude that cannot be read does not cost the waypoint; it becomes 0.
        if (!ReadNumber(f[5], out.alt))
            out.alt = 0;
        if (TrimBlanks(f[6]) == "F")
            out.alt *= 0.3048;
        out.name = TrimBlanks(f[7]);
        if (f.size() > 8)
            out.comment = TrimBlanks(f[8]);
    } else {
        out.name = TrimBlanks(f[5]);
    }
    return true;
}

// A CSV line's fields, a field in double quotes taken whole ("" a quote).
std::vector<std::string> SplitCsvLine(std::string_view line)
{
    // Starting with one field makes an empty line give one empty field, and "a," give two.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The doubled quote must be tested before the closing one. "a ""b"", c",5 gives the
            // two fields a "b", c and 5.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                out.back() += line[++i];
            else if (c == '"')
                quoted = false;
            else
                out.back() += c;
        } else if (c == '"' && TrimBlanks(out.back()).empty()) {
            // A quote opens a quoted field only while nothing but blanks came before it, and those
            // blanks are dropped. Elsewhere, as in 5" pipe, it is an ordinary character.
            out.back().clear();
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// The columns a CSV header names; -1 for none.
struct CSV_COLUMNS {
    int lat = -1, lon = -1, alt = -1, name = -1, description = -1, date = -1, time = -1;
};

// True when the line names a latitude and a longitude column.
bool ReadCsvHeader(std::string_view line, CSV_COLUMNS& out)
{
    // The names are matched whole and against a lower-cased field, so Latin names added here must
    // be in lower case.
    static const struct {
        int CSV_COLUMNS::*column;
        std::vector<std::string_view> names;
    } kNames[] = {
        {&CSV_COLUMNS::lat, {"latitude", "lat", "纬度"}},
        {&CSV_COLUMNS::lon, {"longitude", "lon", "lng", "long", "经度"}},
        {&CSV_COLUMNS::alt, {"altitude", "alt", "ele", "elevation", "高程", "高度"}},
        {&CSV_COLUMNS::name, {"name", "名称"}},
        {&CSV_COLUMNS::description, {"description", "desc", "描述"}},
        {&CSV_COLUMNS::date, {"date", "日期"}},
        {&CSV_COLUMNS::time, {"time", "时间"}},
    };
    // Filled apart from out, which stays untouched when the line is no header. ImportCSV relies on
    // that: it tests columns.lat afterwards.
    CSV_COLUMNS columns;
    const std::vector<std::string> fields = SplitCsvLine(line);
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string key(TrimBlanks(fields[i]));
        // The cast matters for the bytes of UTF-8 text, as std::tolower is undefined for negative
        // values other than EOF.
        for (char& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // The first matching column wins: with "lat,latitude,lon" the latitude is column 0.
        for (const auto& kind : kNames)
            for (std::string_view name : kind.names)
                if (key == name && columns.*kind.column < 0)
                    columns.*kind.column = int(i);
    }
    if (columns.lat < 0 || columns.lon < 0)
        return false;
    out = columns;
    return true;
}

struct PLT_POINT {
    // Kept as the file's text, so ImportPlt can pass the digits on unchanged; only
    // ImportPltTimeLine turns them into numbers.
    std::string lat, lon;
    double feet = -777;
    std::optional<unsigned long> time; // seconds since 1970 UTC
};
// A run of points without a break; it ends up as one row in the list or one line on the map.
struct PLT_SEGMENT {
    std::vector<PLT_POINT> points;
};

CString LowerExtension(const char* path)
{
    const std::string p = path ? path : "";
    // A dot before the last slash belongs to a folder: "a.b/track" has no extension, while
    // "a.b/track.PLT" gives "plt".
    const size_t slash = p.find_last_of("/\\");
    const size_t dot = p.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return CString();
    CString ext(p.substr(dot + 1));
    ext.MakeLower();
    return ext;
}

} // namespace

// For files that go to the list the result is 1, or -1 when the dialog is empty afterwards. An
// unknown extension gives 0, and time lines and OSM files return a result of their own.
int CDlgKmz::ImportTrackFile(CDlgKmz& dialog, const char* path, int importType)
{
    const CString ext = LowerExtension(path);
    if (ext == "plt") {
        if (importType == 1)
            return dialog.ImportPltTimeLine(path);
        dialog.ImportPlt(path);
    } else if (ext == "wpt") {
        dialog.ImportWpt(path);
    } else if (ext == "gpx") {
        if (importType == 1)
            return dialog.ImportGpxTimeLine(path);
        dialog.ImportGpx(path);
    } else if (ext == "kps") {
        // The time line goes to the map and adds no row, so the test for an empty list at the end
        // must be passed by.
        if (importType == 1) {
            dialog.ImportKPSTimeLine(path);
            return 0;
        }
        dialog.ImportKPS(path);
    } else if (ext == "nmea") {
        dialog.ImportNmea(path);
    } else if (ext == "log") {
        dialog.ImportLog(path);
    } else if (ext == "txt") {
        if (importType == 1 || importType == 2) {
            dialog.ImportGpsVel(path, importType);
            return 0;
        }
        dialog.ImportGpsVel(path, 0);
    } else if (ext == "dat") {
        dialog.ImportArcAreas(path);
    } else if (ext == "kcd") {
        // Types 1 and 2 draw on the map after clearing the list, which would look empty at the
        // end; hence the early return.
        if (importType == 1 || importType == 2) {
            dialog.ImportKcd(path, importType);
            return 0;
        }
        dialog.ImportKcd(path, 0);
    } else if (ext == "rtk") {
        dialog.ImportRTK(path);
    } else if (ext == "osm") {
        // The items are drawn, not listed, so ImportOsm's own -1 or 0 is the answer.
        return dialog.ImportOsm(path);
    } else if (ext == "csv") {
        dialog.ImportCSV(path);
    } else {
        return 0;
    }
    return dialog.IsEmpty() ? -1 : 1;
}

// OziExplorer's track file: three header lines checked, the track's name in
// line 5, points from line 7 ("lat,lon,new segment,feet,days since
// 1899-12-30 UTC,..."). -1 when it could not be read, 0 when it was told as
// not one; both told.
static int ReadPltFile(const char* path, std::vector<PLT_SEGMENT>& segments, std::string& name)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return -1;
    const std::string text = PlainTextToUtf8(std::move(raw));
    static const char* const kHeader[3][2] = {
        {"OziExplorer", "无法打开-OziExplorer"}, {"WGS 84", "无法打开-WGS 84"}, {"Feet", "无法打开-Feet"}};
    // Counts the header lines that matched in order, and so is also the index of the first one
    // that did not.
    int checked = 0;
    // Returning false ends the walk over the lines; the header check depends on it, since a later
    // match would otherwise raise checked again.
    ForEachLine(text, [&](std::string_view line, int number) {
        if (number <= 3) {
            if (!Contains(line, kHeader[number - 1][0]))
                return false;
            checked = number;
            return true;
        }
        if (number == 5) {
            // The fourth field is the name; a shorter line leaves the name empty.
            const auto fields = SplitFields(line, ',');
            if (fields.size() >= 4)
                name = TrimBlanks(fields[3]);
        }
        if (number <= 6)
            return true;
        line = TrimLeftBlanks(line);
        const auto fields = SplitFields(line, ',');
        // A blank or short line ends the reading, but the points before it are kept and the file
        // still counts as read.
        if (line.empty() || fields.size() < 5)
            return false;
        // The first point opens a segment whatever its flag says. After that a flag of 1 opens one
        // only if the last has points, so no segment stays empty.
        if ((LeadingNumber(fields[2]) == 1 && !segments.empty() && !segments.back().points.empty()) || segments.empty())
            segments.emplace_back();
        PLT_POINT point;
        point.lat = std::string(TrimBlanks(fields[0]));
        point.lon = std::string(TrimBlanks(fields[1]));
        point.feet = LeadingNumber(fields[3]);
        // Day 25569 is 1970-01-01, and 49710 days are 4294944000 s, just below 2^32. 25570.5
        // becomes 1.5 * 86400 = 129600. Rounding is needed because a fraction of a day seldom
        // falls on a whole second. A point without a usable time keeps its position.
        double days;
        // Times before 1970 or past the range of the run times are none.
        if (ReadNumber(fields[4], days) && days >= 25569 && days < 25569 + 49710.0)
            point.time = (unsigned long)std::llround((days - 25569) * 86400);
        segments.back().points.push_back(std::move(point));
        return true;
    });
    if (checked < 3) {
        TellImportProblem(kHeader[checked][1], MB_OK);
        return 0;
    }
    return 1;
}

void CDlgKmz::ImportPlt(const char* path)
{
    std::vector<PLT_SEGMENT> segments;
    std::string name;
    const int read = ReadPltFile(path, segments, name);
    // A file that could not be read leaves the list alone, while one with a wrong header empties
    // it.
    if (read >= 0)
        Clear();
    if (read <= 0)
        return;
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    for (const PLT_SEGMENT& segment : segments) {
        std::string points;
        for (const PLT_POINT& p : segment.points) {
            // -777 is the format's "no altitude".
            const double feet = p.feet == -777 ? 0 : p.feet;
            // Longitude goes first, the reverse of the file's order.
            points.append(p.lon).append(",").append(p.lat).append(",");
            // Feet become metres, 1000 giving 304.800000; the blank ends the tuple and parts it
            // from the next.
            points.append(Printf("%f", feet * 0.3048)).append(" ");
        }
        if (!points.empty())
            rows.push_back(MakePlace(name, "", points));
    }
    AddPlaces(rows);
    if (m_places.empty())
        NoteFound("OziExplorer 轨迹文件中没有轨迹点。");
}

int CDlgKmz::ImportPltTimeLine(const char* path)
{
    std::vector<PLT_SEGMENT> segments;
    std::string name;
    const int read = ReadPltFile(path, segments, name);
    if (read >= 0)
        Clear();
    if (read <= 0)
        return 0;
    std::vector<CDI_Base*> lines;
    for (const PLT_SEGMENT& segment : segments) {
        // A point lacking a time or a readable position is left out of both vectors, which keeps
        // their indexes in step.
        std::vector<CVec3Temp<double>> points;
        std::vector<unsigned long> times;
        for (const PLT_POINT& p : segment.points) {
            double lat, lon;
            if (!p.time || !ReadNumber(p.lat, lat) || !ReadNumber(p.lon, lon))
                continue;
            // A missing altitude is passed as CSRTM::NO_DATA here, where ImportPlt writes 0.
            points.emplace_back(lon, lat, p.feet == -777 ? double(CSRTM::NO_DATA) : p.feet * 0.3048);
            times.push_back(*p.time);
        }
        if (!points.empty())
            lines.push_back(MakeTimeLine(points, times, name.c_str()));
    }
    // The only way to -1: the header was right, but no segment had a point with both time and
    // position.
    if (lines.empty()) {
        NoteFound("OziExplorer 轨迹文件中没有带时间的轨迹点。");
        return -1;
    }
    // Without a map nobody takes the lines over, so they are deleted here.
    if (!the2dMap) {
        for (CDI_Base* line : lines)
            delete line;
        return 0;
    }
    for (CDI_Base* line : lines)
        the2dMap->AddDrawItem(line, 1, 1);
    return 0;
}

void CDlgKmz::ImportWpt(const char* path)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return;
    const std::string text = PlainTextToUtf8(std::move(raw));
    static const char* const kHeader[2][2] = {{"OziExplorer", "无法打开-OziExplorer"}, {"WGS 84", "无法打开-WGS 84"}};
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    int checked = 0;
    // "number,name,lat,lon,days,symbol,status,format,colour,colour,description,
    // direction,format,proximity,feet,...".
    ForEachLine(text, [&](std::string_view line, int number) {
        // Each matching line raises checked; a mismatch ends the walk and leaves it at the index
        // of the message to show.
        if (number <= 2) {
            if (!Contains(line, kHeader[number - 1][0]))
                return false;
            checked = number;
            return true;
        }
        if (number <= 4 || TrimBlanks(line).empty())
            return true;
        const auto f = SplitFields(line, ',');
        double lat, lon, feet = -777;
        // A bad waypoint is skipped and the next line tried, whereas ReadPltFile stops at a short
        // line.
        if (f.size() < 4 || !ReadNumber(f[2], lat) || !ReadNumber(f[3], lon))
            return true;
        // An altitude that cannot be read counts as none, the same as -777 in the file.
        if (f.size() > 14 && !ReadNumber(f[14], feet))
            feet = -777;
        // The numbers were read only to check them; the file's own digits are used, longitude
        // first.
        std::string coords(TrimBlanks(f[3]));
        coords.append(",").append(TrimBlanks(f[2]));
        // Without an altitude the tuple has two parts, where ImportPlt writes a third of 0.
        if (feet != -777)
            coords.append(Printf(",%f", feet * 0.3048));
        rows.push_back(MakePlace(TrimBlanks(f[1]), f.size() > 10 ? TrimBlanks(f[10]) : std::string_view(), coords));
        return true;
    });
    // Returns before Clear, so a file with a wrong header leaves the list as it was, unlike in
    // ImportPlt.
    if (checked < 2) {
        TellImportProblem(kHeader[checked][1], MB_OK);
        return;
    }
    Clear();
    AddPlaces(rows);
    if (m_places.empty())
        NoteFound("OziExplorer 航点文件中没有航点。");
}

int CDlgKmz::ImportNmea(const char* path)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return 0;
    const std::string text = PlainTextToUtf8(std::move(raw));
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    CTime time, lastTime;
    CVec3Temp<double> position, last;
    // True only while the last row was made from the fix held in last; the altitude update below
    // writes to rows.back() and needs this.
    bool lastIsFix = false;
    int sentences = 0;
    ForEachLine(text, [&](std::string_view line, int) {
        line = TrimBlanks(line);
        if (line.empty())
            return true;
        if (line[0] == '$')
            ++sentences;
        WAYPOINT_SENTENCE waypoint;
        if (ReadWaypointSentence(line, waypoint)) {
            rows.push_back(MakePlace(waypoint.name, "", Printf("%f,%f", waypoint.lon, waypoint.lat)));
            // The last row is now a waypoint, so a GGA sentence of the same time must start a row
            // of its own.
            lastIsFix = false;
            return true;
        }
        CString sentence(line);
        if (!CComGPS::ParseNmea(sentence, time, position))
            return true;
        // A second sentence with the same time adds no row. If RMC comes first and GGA second, the
        // row takes GGA's altitude; in the other order the RMC sentence changes nothing.
        if (lastIsFix && time == lastTime) {
            // One fix reported by two sentences: the row gets GGA's altitude.
            // A sentence that read is "$", a two-letter talker and its kind.
            if (sentence.Mid(3, 3) == "GGA") {
                // Only the altitude is taken over; longitude and latitude stay those of the first
                // sentence.
                last.z = position.z;
                rows.back()->coords = Printf("%f,%f,%f", last.x, last.y, last.z);
            }
            return true;
        }
        // The row is named by the time of day in the local zone.
        const std::tm local = time.Local();
        rows.push_back(MakePlace(Printf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec), "",
                                 Printf("%f,%f,%f", position.x, position.y, position.z)));
        lastTime = time;
        last = position;
        lastIsFix = true;
        return true;
    });
    // Cleared after parsing, so a file that could not be read does not cost the present list.
    Clear();
    AddPlaces(rows);
    // The count tells a file with sentences but no position from one with no sentence at all.
    if (m_places.empty())
        NoteFound(sentences ? CString(Printf("找到 %d 条 NMEA 语句，但没有有效的定位或航点。", sentences))
                            : CString("文件中没有 NMEA 语句。"));
    return m_places.empty() ? 0 : 1;
}

int CDlgKmz::ImportGpsVel(const char* path, int type)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return 0;
    const std::string text = PlainTextToUtf8(std::move(raw));
    // Done before the header is checked, so a readable file of the wrong kind also empties the
    // list.
    Clear();
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    std::vector<CDI_Base*> arrows;
    // Reaches 3 only if the title, the blank line and the "Sta." line all match, since a mismatch
    // ends the walk. A file shorter than that fails as well.
    int headerLines = 0;
    bool complete = true;
    const int zoom = the2dMap ? int(the2dMap->m_vCenter.z) : 0;
    ForEachLine(text, [&](std::string_view line, int number) {
        if (number <= 3) {
            const bool ok = number == 1   ? Contains(line, "GPS Velocities")
                            : number == 2 ? TrimBlanks(line).empty()
                                          : TrimLeftBlanks(line).substr(0, 4) == "Sta.";
            headerLines += ok ? 1 : 0;
            return ok;
        }
        line = TrimBlanks(line);
        if (line.empty())
            return true;
        const auto words = SplitWords(line);
        // The station name and the numbers after it: seven for type 1, six for type 2, two for the
        // list. v shares the index of words, so v[0] stays unused and v needs room for the largest
        // count.
        const size_t needed = type == 1 ? 8 : type == 2 ? 7 : 3;
        double v[8] = {};
        bool ok = words.size() >= needed;
        for (size_t k = 1; ok && k < needed; ++k)
            ok = ReadNumber(words[k], v[k]);
        // The first bad line is told and ends the reading, so one damaged file does not bring up a
        // message for each line.
        if (!ok) {
            TellLine(number, line);
            complete = false;
            return false;
        }
        const std::string station(words[0]);
        // The rows need only the position, so the height is written as 0.
        if (type != 1 && type != 2) {
            rows.push_back(MakePlace(station, "", Printf("%f,%f,%f", v[1], v[2], 0.0)));
            return true;
        }
        auto* arrow = new CDIArrow();
        arrow->m_strName = station;
        arrow->m_vCoord = CVec2Temp<double>(v[1], v[2]);
        if (type == 1) {
            // The angle runs from the v[5] axis towards the v[3] axis, in degrees: v[3] = 1 with
            // v[5] = 0 gives 90, and equal positive values give 45.
            arrow->m_fDirection = float(std::atan2(v[3], v[5]) * 57.29577951308232);
        } else {
            // Type 2 takes direction and length straight from the sixth and seventh words, where
            // type 1 works the direction out.
            arrow->m_fDirection = float(v[5]);
            arrow->m_fLength = float(v[6]);
        }
        // The range is one to either side of the map centre's z at import, cut to a whole number:
        // 7.8 gives 6 to 8.
        arrow->zmin = float(zoom - 1);
        arrow->zmax = float(zoom + 1);
        // Called once position, direction, length and range have been set.
        arrow->CalcBound();
        arrows.push_back(arrow);
        return true;
    });
    const bool header = headerLines == 3;
    // After a bad line the arrows are all given up, while the rows read before it are still added;
    // the result is 0 either way.
    if (!header || !complete) {
        for (CDI_Base* arrow : arrows)
            delete arrow;
        if (header)
            AddPlaces(rows);
        return 0;
    }
    AddPlaces(rows);
    // The map takes the arrows; without one they are deleted here.
    if (!arrows.empty()) {
        if (the2dMap)
            the2dMap->AddMultiDrawItems(arrows, 0, 0);
        else
            for (CDI_Base* arrow : arrows)
                delete arrow;
    }
    return 1;
}

int CDlgKmz::ImportArcAreas(const char* path)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return 0;
    const std::string text = PlainTextToUtf8(std::move(raw));
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    std::string name, points;
    int count = 0;
    // True at the start and after each "END": the next line is the area's own heading, not a
    // point.
    bool idLine = true;
    ForEachLine(text, [&](std::string_view line, int) {
        line = TrimBlanks(line);
        if (line.empty())
            return true;
        if (line == "END") {
            // An "END" with no points before it adds no row, so a second one closing the file does
            // no harm.
            if (!points.empty())
                rows.push_back(MakePlace(name, "", points));
            points.clear();
            idLine = true;
            return true;
        }
        if (idLine) {
            // The heading's text is not used; areas are named "1", "2" and so on. An area without
            // points uses up its number too.
            name = std::to_string(++count);
            idLine = false;
            return true;
        }
        // x and y separated by a tab, a comma or blanks.
        std::string spaced(line);
        for (char& c : spaced)
            if (c == ',')
                c = ' ';
        // With commas turned into blanks, one splitting by words covers every separator.
        const auto words = SplitWords(spaced);
        double x, y;
        // A line that is no pair of numbers is skipped, and the area goes on with the next one.
        if (words.size() < 2 || !ReadNumber(words[0], x) || !ReadNumber(words[1], y))
            return true;
        // The height is set to 0: "120.5,30.2" becomes "120.5,30.2,0 ", the blank parting it from
        // the next tuple.
        points.append(words[0]).append(",").append(words[1]).append(",0 ");
        return true;
    });
    // Keeps the last area when the file stops without its "END".
    if (!points.empty())
        rows.push_back(MakePlace(name, "", points));
    Clear();
    AddPlaces(rows);
    return m_places.empty() ? 0 : 1;
}

void CDlgKmz::ImportLog(const char* path)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return;
    const std::string text = PlainTextToUtf8(std::move(raw));
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    // Counts lines starting with "$", understood or not, for the message at the end.
    int sentences = 0;
    ForEachLine(text, [&](std::string_view line, int) {
        line = TrimLeftBlanks(line);
        if (!line.empty() && line[0] == '$')
            ++sentences;
        WAYPOINT_SENTENCE waypoint;
        // Waypoints are tried first; what remains is taken only if it is a track sentence.
        if (ReadWaypointSentence(line, waypoint)) {
            rows.push_back(MakePlace(waypoint.name, waypoint.comment,
                                     Printf("%f,%f,%f", waypoint.lon, waypoint.lat, waypoint.alt)));
            return true;
        }
        if (line.substr(0, 9) != "$PMGNTRK,")
            return true;
        const auto f = SplitFields(line, ',');
        // The time field must be closed by its comma.
        if (f.size() < 9)
            return false;
        // LeadingNumber turns unreadable text into 0 instead of refusing the point, as
        // ReadWaypointSentence would. "3015.50" with "S" ends as -30.258333.
        double lat = MagellanDegrees(LeadingNumber(f[1]));
        double lon = MagellanDegrees(LeadingNumber(f[3]));
        double alt = LeadingNumber(f[5]);
        if (TrimBlanks(f[2]) == "S")
            lat = -lat;
        if (TrimBlanks(f[4]) == "W")
            lon = -lon;
        if (TrimBlanks(f[6]) == "F")
            alt *= 0.3048;
        // The row is named by the time field as it stands in the sentence.
        rows.push_back(MakePlace(f[7], "", Printf("%f,%f,%f", lon, lat, alt)));
        return true;
    });
    Clear();
    AddPlaces(rows);
    if (m_places.empty())
        NoteFound(sentences ? CString(Printf("找到 %d 条语句，但没有 Magellan 轨迹点或航点。", sentences))
                            : CString("文件中没有 Magellan 语句。"));
}

void CDlgKmz::ImportRTK(const char* path)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return;
    const std::string text = PlainTextToUtf8(std::move(raw));
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    // "Rem" lines are skipped only at the top. The first other line, even a blank one, ends this,
    // and a later "Rem" line is treated as data.
    bool leading = true;
    ForEachLine(text, [&](std::string_view line, int) {
        if (leading && line.substr(0, 3) == "Rem")
            return true;
        leading = false;
        const auto f = SplitFields(line, ',');
        // Name, latitude and longitude are required; a shorter line is skipped.
        if (f.size() < 3)
            return true;
        // DmsValue refuses nothing, so text without digits gives 0 and the row is still made.
        const double lat = DmsValue(f[1]);
        const double lon = DmsValue(f[2]);
        // The degrees are computed, not copied from the file, so they are written with 14 decimals
        // to keep small fractions of a second.
        rows.push_back(MakePlace(f[0], "", Printf("%.14f,%.14f", lon, lat)));
        return true;
    });
    // Clear is not called here, so this function does not itself drop earlier rows.
    AddPlaces(rows);
}

void CDlgKmz::ImportCSV(const char* path)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return;
    const std::string text = PlainTextToUtf8(std::move(raw));
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    // lat stays -1 unless a header is found, which makes it the switch between reading by name and
    // reading by position.
    CSV_COLUMNS columns;
    bool first = true;
    int lines = 0;
    ForEachLine(text, [&](std::string_view line, int) {
        if (!TrimBlanks(line).empty())
            ++lines;
        // Only the first line that is not blank can be the header. If it is none, it goes on below
        // and is read as data.
        if (first && !TrimBlanks(line).empty()) {
            first = false;
            if (ReadCsvHeader(line, columns))
                return true;
        }
        if (columns.lat >= 0) {
            const std::vector<std::string> f = SplitCsvLine(line);
            // A column the header lacks, or one past the end of a short row, reads as empty text.
            // The views point into f and hold only while this line is handled.
            auto field = [&](int at) -> std::string_view {
                return at >= 0 && size_t(at) < f.size() ? TrimBlanks(f[size_t(at)]) : std::string_view();
            };
            double v;
            // v only receives the test readings; the coordinates below are copied as text, so the
            // file's digits are kept.
            if (!ReadNumber(field(columns.lon), v) || !ReadNumber(field(columns.lat), v))
                return true;
            std::string coords;
            coords.append(field(columns.lon)).append(",").append(field(columns.lat));
            // An altitude that cannot be read is left out, giving a tuple of two parts.
            if (ReadNumber(field(columns.alt), v))
                coords.append(",").append(field(columns.alt));
            // Date and time are joined by a blank, which is left out when there is no date.
            std::string when(field(columns.date));
            if (!field(columns.time).empty())
                when.append(when.empty() ? "" : " ").append(field(columns.time));
            std::string name(field(columns.name));
            std::string description(field(columns.description));
            // A row without a name takes its date and time, or else a running number. If it has a
            // name, the date and time go into the description, but only when that is empty.
            if (name.empty())
                name = !when.empty() ? when : std::to_string(m_places.size() + rows.size());
            else if (description.empty())
                description = when;
            rows.push_back(MakePlace(name, description, coords));
            return true;
        }
        // Without a header the order is longitude, latitude, altitude, and quotes have no special
        // meaning.
        const auto f = SplitFields(line, ',');
        double v;
        // Header lines and other text are no tuples.
        if (f.size() < 2 || !ReadNumber(f[0], v) || !ReadNumber(f[1], v))
            return true;
        std::string coords;
        coords.append(TrimBlanks(f[0])).append(",").append(TrimBlanks(f[1]));
        if (f.size() >= 3 && ReadNumber(f[2], v))
            coords.append(",").append(TrimBlanks(f[2]));
        // The number goes on from the places already listed: with 3 in the list and 2 new rows,
        // this one is "5".
        rows.push_back(MakePlace(std::to_string(m_places.size() + rows.size()), "", coords));
        return true;
    });
    AddPlaces(rows);
    // Earlier places are not cleared here, so the note appears only when the list is empty after
    // adding.
    if (m_places.empty())
        NoteFound(CString(Printf("找到 %d 行，但没有可读的经纬度。", lines)));
}
