// The line-based track and point readers of CDlgKmz (OziExplorer, NMEA, GPS
// velocities, Arc Ungenerate, Magellan, RTK, CSV) and the dispatch of every
// track, point, kps, kcd and OSM file.

#include "transfile/DlgKmz.h"
#include "transfile/TrackText.h"

#include "planview/ChildView.h"
#include "planview/DIArrow.h"
#include "satfix/ComGPS.h"
#include "win/MessageBox.h"

#include <cmath>
#include <string>
#include <string_view>

namespace {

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
    const std::string copy(TrimLeftBlanks(text).substr(0, 64));
    return ParseDoubleC(copy.c_str());
}

bool Contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

void TellLine(int number, std::string_view line)
{
    CString message;
    message.Format("第 %d 行格式错误，未导入：%.*s", number, int(std::min<size_t>(line.size(), 200)), line.data());
    AfxMessageBox(message, MB_OK | MB_ICONWARNING);
}

// D.MMSS: degrees, two digits of minutes, two of seconds, further digits
// fractions of a second; the sign of the text applies to the whole value.
double DmsValue(std::string_view text)
{
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double degrees = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        degrees = degrees * 10 + (text[i] - '0');
    std::string fraction;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            fraction += text[i];
    while (fraction.size() < 4)
        fraction += '0';
    const int minutes = (fraction[0] - '0') * 10 + (fraction[1] - '0');
    double seconds = (fraction[2] - '0') * 10 + (fraction[3] - '0');
    double scale = 0.1;
    for (size_t k = 4; k < fraction.size(); ++k, scale /= 10)
        seconds += (fraction[k] - '0') * scale;
    const double value = degrees + minutes / 60.0 + seconds / 3600.0;
    return negative ? -value : value;
}

// Magellan's ddmm.mm and dddmm.mm into degrees.
double MagellanDegrees(double v)
{
    const double whole = std::trunc(v * 0.01);
    return whole + (v - 100 * whole) / 60;
}

CString LowerExtension(const char* path)
{
    const std::string p = path ? path : "";
    const size_t slash = p.find_last_of("/\\");
    const size_t dot = p.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return CString();
    CString ext(p.substr(dot + 1));
    ext.MakeLower();
    return ext;
}

} // namespace

int CDlgKmz::ImportTrackFile(CDlgKmz& dialog, const char* path, int importType)
{
    const CString ext = LowerExtension(path);
    if (ext == "plt") {
        dialog.ImportPlt(path);
    } else if (ext == "gpx") {
        if (importType == 1) {
            dialog.ImportGpxTimeLine(path);
            return 0;
        }
        dialog.ImportGpx(path);
    } else if (ext == "kps") {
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
        if (importType == 1 || importType == 2) {
            dialog.ImportKcd(path, importType);
            return 0;
        }
        dialog.ImportKcd(path, 0);
    } else if (ext == "rtk") {
        dialog.ImportRTK(path);
    } else if (ext == "osm") {
        return dialog.ImportOsm(path);
    } else if (ext == "csv") {
        dialog.ImportCSV(path);
    } else {
        return 0;
    }
    return 1;
}

void CDlgKmz::ImportPlt(const char* path)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return;
    const std::string text = PlainTextToUtf8(std::move(raw));
    Clear();
    static const char* const kHeader[3][2] = {
        {"OziExplorer", "无法打开-OziExplorer"}, {"WGS 84", "无法打开-WGS 84"}, {"Feet", "无法打开-Feet"}};
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    std::string name, points;
    int checked = 0;
    ForEachLine(text, [&](std::string_view line, int number) {
        if (number <= 3) {
            if (!Contains(line, kHeader[number - 1][0]))
                return false;
            checked = number;
            return true;
        }
        if (number == 5) {
            const auto fields = SplitFields(line, ',');
            if (fields.size() >= 4)
                name = TrimBlanks(fields[3]);
        }
        if (number <= 6)
            return true;
        line = TrimLeftBlanks(line);
        const auto fields = SplitFields(line, ',');
        if (line.empty() || fields.size() < 5)
            return false;
        double feet = LeadingNumber(fields[3]);
        // -777 is the format's "no altitude".
        if (feet == -777)
            feet = 0;
        if (LeadingNumber(fields[2]) == 1 && !points.empty()) {
            rows.push_back(MakePlace(name, "", points));
            points.clear();
        }
        points.append(TrimBlanks(fields[1])).append(",").append(TrimBlanks(fields[0])).append(",");
        points.append(Printf("%f", feet * 0.3048)).append(" ");
        return true;
    });
    if (checked < 3) {
        AfxMessageBox(kHeader[checked][1], MB_OK);
        return;
    }
    if (!points.empty())
        rows.push_back(MakePlace(name, "", points));
    AddPlaces(rows);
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
    ForEachLine(text, [&](std::string_view line, int) {
        line = TrimBlanks(line);
        if (line.empty())
            return true;
        CString sentence(line);
        if (!CComGPS::ParseNmea(sentence, time, position))
            return true;
        if (!rows.empty() && time == lastTime) {
            // One fix reported by two sentences: the row gets GGA's altitude.
            // A sentence that read is "$", a two-letter talker and its kind.
            if (sentence.Mid(3, 3) == "GGA") {
                last.z = position.z;
                rows.back()->coords = Printf("%f,%f,%f", last.x, last.y, last.z);
            }
            return true;
        }
        const std::tm local = time.Local();
        rows.push_back(MakePlace(Printf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec), "",
                                 Printf("%f,%f,%f", position.x, position.y, position.z)));
        lastTime = time;
        last = position;
        return true;
    });
    Clear();
    AddPlaces(rows);
    return m_places.empty() ? 0 : 1;
}

int CDlgKmz::ImportGpsVel(const char* path, int type)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return 0;
    const std::string text = PlainTextToUtf8(std::move(raw));
    Clear();
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    std::vector<CDI_Base*> arrows;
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
        const size_t needed = type == 1 ? 8 : type == 2 ? 7 : 3;
        double v[8] = {};
        bool ok = words.size() >= needed;
        for (size_t k = 1; ok && k < needed; ++k)
            ok = ReadNumber(words[k], v[k]);
        if (!ok) {
            TellLine(number, line);
            complete = false;
            return false;
        }
        const std::string station(words[0]);
        if (type != 1 && type != 2) {
            rows.push_back(MakePlace(station, "", Printf("%f,%f,%f", v[1], v[2], 0.0)));
            return true;
        }
        auto* arrow = new CDIArrow();
        arrow->m_strName = station;
        arrow->m_vCoord = CVec2Temp<double>(v[1], v[2]);
        if (type == 1) {
            arrow->m_fDirection = float(std::atan2(v[3], v[5]) * 57.29577951308232);
        } else {
            arrow->m_fDirection = float(v[5]);
            arrow->m_fLength = float(v[6]);
        }
        arrow->zmin = float(zoom - 1);
        arrow->zmax = float(zoom + 1);
        arrow->CalcBound();
        arrows.push_back(arrow);
        return true;
    });
    const bool header = headerLines == 3;
    if (!header || !complete) {
        for (CDI_Base* arrow : arrows)
            delete arrow;
        if (header)
            AddPlaces(rows);
        return 0;
    }
    AddPlaces(rows);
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
    bool idLine = true;
    ForEachLine(text, [&](std::string_view line, int) {
        line = TrimBlanks(line);
        if (line.empty())
            return true;
        if (line == "END") {
            if (!points.empty())
                rows.push_back(MakePlace(name, "", points));
            points.clear();
            idLine = true;
            return true;
        }
        if (idLine) {
            name = std::to_string(++count);
            idLine = false;
            return true;
        }
        // x and y separated by a tab, a comma or blanks.
        std::string spaced(line);
        for (char& c : spaced)
            if (c == ',')
                c = ' ';
        const auto words = SplitWords(spaced);
        double x, y;
        if (words.size() < 2 || !ReadNumber(words[0], x) || !ReadNumber(words[1], y))
            return true;
        points.append(words[0]).append(",").append(words[1]).append(",0 ");
        return true;
    });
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
    ForEachLine(text, [&](std::string_view line, int) {
        line = TrimLeftBlanks(line);
        if (line.substr(0, 9) != "$PMGNTRK,")
            return true;
        const auto f = SplitFields(line, ',');
        // The time field must be closed by its comma.
        if (f.size() < 9)
            return false;
        double lat = MagellanDegrees(LeadingNumber(f[1]));
        double lon = MagellanDegrees(LeadingNumber(f[3]));
        double alt = LeadingNumber(f[5]);
        if (TrimBlanks(f[2]) == "S")
            lat = -lat;
        if (TrimBlanks(f[4]) == "W")
            lon = -lon;
        if (TrimBlanks(f[6]) == "F")
            alt *= 0.3048;
        rows.push_back(MakePlace(f[7], "", Printf("%f,%f,%f", lon, lat, alt)));
        return true;
    });
    Clear();
    AddPlaces(rows);
}

void CDlgKmz::ImportRTK(const char* path)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return;
    const std::string text = PlainTextToUtf8(std::move(raw));
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    bool leading = true;
    ForEachLine(text, [&](std::string_view line, int) {
        if (leading && line.substr(0, 3) == "Rem")
            return true;
        leading = false;
        const auto f = SplitFields(line, ',');
        if (f.size() < 3)
            return true;
        const double lat = DmsValue(f[1]);
        const double lon = DmsValue(f[2]);
        rows.push_back(MakePlace(f[0], "", Printf("%.14f,%.14f", lon, lat)));
        return true;
    });
    AddPlaces(rows);
}

void CDlgKmz::ImportCSV(const char* path)
{
    std::string raw;
    if (!ReadImportFile(path, raw))
        return;
    const std::string text = PlainTextToUtf8(std::move(raw));
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    ForEachLine(text, [&](std::string_view line, int) {
        const auto f = SplitFields(line, ',');
        double v;
        // Header lines and other text are no tuples.
        if (f.size() < 2 || !ReadNumber(f[0], v) || !ReadNumber(f[1], v))
            return true;
        std::string coords;
        coords.append(TrimBlanks(f[0])).append(",").append(TrimBlanks(f[1]));
        if (f.size() >= 3 && ReadNumber(f[2], v))
            coords.append(",").append(TrimBlanks(f[2]));
        rows.push_back(MakePlace(std::to_string(m_places.size() + rows.size()), "", coords));
        return true;
    });
    AddPlaces(rows);
}
