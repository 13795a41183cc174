/*
 * Reads and writes coordinate lists as text, CSV and workbooks. Text and CSV share one path each
 * way: SaveSeparated writes both and differs in the separator, while ReadWhole and ParseTxt read
 * both, ParseLine turning a line into a point or dropping it. Workbooks go cell by cell through
 * CFileXls, with CellCoordinate deciding whether a cell is a coordinate. Input that gives no point
 * is passed over silently, so success means that the file was read, not that it held points.
 */
#include "transfile/FileCoords.h"

#include "basekit/AtomicFile.h"
#include "basekit/CoordText.h"
#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "transfile/FileXls.h"
#include "transfile/LeadingNumber.h"
#include "transfile/TrackText.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr const char* DEGREE = "°";
// The column order of a workbook; LoadXls reads columns 1 to 3 by position and ignores these
// texts.
constexpr const char* HEADERS[4] = {"序号", "经度", "纬度", "海拔"};

size_t ReadNum(std::string_view text, double& value)
{
    return ReadLeadingNumber(text, value);
}

double NumberOr0(std::string_view text)
{
    return LeadingNumberOr0(text);
}

// Tabs and commas become blanks, runs of blanks one, leading blanks go.
std::string Normalized(std::string_view line)
{
    // "116.3,\t39.9" becomes "116.3 39.9", so a single blank is the separator from here on. An
    // empty field vanishes with its comma: "1,,5" reads as two fields.
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == '\t' || c == ',')
            c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    return out;
}

// A degrees-minutes-seconds value at the start of text; its length or 0.
size_t ReadDfm(const std::string& text, double& value)
{
    const int n = StringDFM(text.c_str(), value);
    return n > 0 ? size_t(n) : 0;
}

// One line as LoadTxt reads it; false when it gives no point.
bool ParseLine(std::string_view raw, CVec3Temp<double>& point)
{
    const std::string line = Normalized(raw);
    if (line.empty() || line[0] == ';')
        return false;
    double lon = 0, lat = 0, alt = 0;
    size_t n = 0;
    std::string rest;
    // Taken only when the line begins with a degrees-minutes-seconds value that a blank follows;
    // otherwise the line is tried as decimal numbers. Once the longitude is read this way, the
    // latitude must have a degree sign too, or the line is dropped.
    if (line.find(DEGREE) != std::string::npos && (n = ReadDfm(line, lon)) != 0 && n < line.size() && line[n] == ' ') {
        rest = line.substr(line.find(' ') + 1);
        if (rest.find(DEGREE) == std::string::npos || (n = ReadDfm(rest, lat)) == 0)
            return false;
    } else {
        // A header ("X Y Z", "经度 纬度 海拔") reads as no number: no point.
        if (!ReadNum(line, lon))
            return false;
        // The next field starts after the blank, not where the number stopped, so letters stuck to
        // the longitude are stepped over.
        const size_t blank = line.find(' ');
        if (blank == std::string::npos)
            return false;
        rest = line.substr(blank + 1);
        if (rest.empty() || (n = ReadNum(rest, lat)) == 0)
            return false;
    }
    // Searching from the end of the latitude keeps a blank within it from being taken for the
    // separator. Without a third field the altitude stays 0.
    const size_t blank = rest.find(' ', n);
    if (blank != std::string::npos)
        alt = NumberOr0(std::string_view(rest).substr(blank + 1));
    point = CVec3Temp<double>(lon, lat, alt);
    return true;
}

// Appends to text, so callers pass an empty string. After a read error text may hold part of the
// file; the callers drop it then.
BOOL ReadWhole(const char* path, std::string& text)
{
    if (!path || !*path)
        return FALSE;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return FALSE;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
        text.append(buf, n);
    // fread gives 0 both at the end and on an error; only ferror tells them apart, and it has to
    // be asked before the file is closed.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Builds the whole text before the path is touched. 48 bytes a point is only a reservation; longer
// lines make the string grow. An empty list gives an empty text.
BOOL SaveSeparated(const char* path, const std::vector<CVec3Temp<double>>& points, char separator)
{
    if (!path || !*path)
        return FALSE;
    std::string text;
    text.reserve(points.size() * 48);
    for (const CVec3Temp<double>& p : points) {
        text += FloatToString(p.x).str();
        text += separator;
        text += FloatToString(p.y).str();
        text += separator;
        text += FloatToString(p.z).str();
        text += '\n';
    }
    return FileBufferWriteAtomic(path, text.data(), text.size());
}

// A workbook cell as a coordinate: a number, or a degrees-minutes-seconds text.
bool CellCoordinate(const CString& cell, double& value)
{
    std::string text = cell.str();
    while (!text.empty() && text[0] == ' ')
        text.erase(0, 1);
    // A number counts only if it fills the cell. "116°23'" also starts with a number, and stopping
    // at 116 would lose the minutes, so such a text goes on to StringDFM.
    const size_t n = ReadNum(text, value);
    if (n && n == text.size())
        return true;
    const int dfm = StringDFM(text.c_str(), value);
    return dfm > 0;
}

} // namespace

void CFileCoords::ParseTxt(std::string_view text, std::vector<CVec3Temp<double>>& points)
{
    // Converted first because DEGREE is compared as UTF-8 bytes; in code page 936 the sign would
    // not be found.
    const std::string utf8 = PlainTextToUtf8(std::string(text));
    ForEachLine(utf8, [&](std::string_view line, int) {
        CVec3Temp<double> p;
        if (ParseLine(line, p))
            points.push_back(p);
        // True asks for the next line, whether or not this one gave a point.
        return true;
    });
}

BOOL CFileCoords::LoadTxt(const char* path, std::vector<CVec3Temp<double>>& points)
{
    points.clear();
    std::string text;
    if (!ReadWhole(path, text))
        return FALSE;
    ParseTxt(text, points);
    // A readable file without a single point also gives TRUE, with points empty.
    return TRUE;
}

BOOL CFileCoords::SaveTxt(const char* path, std::vector<CVec3Temp<double>>& points)
{
    return SaveSeparated(path, points, ' ');
}

BOOL CFileCoords::SaveCsv(const char* path, std::vector<CVec3Temp<double>>& points)
{
    return SaveSeparated(path, points, ',');
}

BOOL CFileCoords::LoadCsv(const char* path, std::vector<CVec3Temp<double>>& points)
{
    std::string text;
    if (!ReadWhole(path, text))
        return FALSE;
    // ParseTxt appends, so it fills a fresh vector that is exchanged for the caller's once the
    // file has been read.
    std::vector<CVec3Temp<double>> read;
    ParseTxt(text, read);
    points.swap(read);
    return TRUE;
}

BOOL CFileCoords::SaveXls(const char* path, std::vector<CVec3Temp<double>>& points)
{
    CFileXls xls;
    if (!path || !*path || !xls.Open(nullptr))
        return FALSE;
    for (int column = 0; column < 4; ++column)
        xls.SetData(0, column, HEADERS[column]);
    // Formats other than degrees-minutes-seconds write numbers.
    const bool dfm = theOption && theOption->m_nCoordFormat == 1;
    // Row 0 holds the headers, so point k - 1 goes to row k, which also serves as its number in
    // column 0.
    for (size_t k = 1; k <= points.size(); ++k) {
        const CVec3Temp<double>& p = points[k - 1];
        const int row = int(k);
        xls.SetData(row, 0, int(k));
        if (dfm) {
            xls.SetData(row, 1, FloatToString_DFM(p.x));
            xls.SetData(row, 2, FloatToString_DFM(p.y));
            // The altitude is narrowed to float in this format; the branch below keeps the double.
            xls.SetData(row, 3, FloatToString_Dem(float(p.z)));
        } else {
            xls.SetData(row, 1, p.x);
            xls.SetData(row, 2, p.y);
            xls.SetData(row, 3, p.z);
        }
    }
    if (!xls.Save(path)) {
        xls.Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CFileCoords::LoadXls(const char* path, std::vector<CVec3Temp<double>>& points)
{
    CFileXls xls;
    if (!path || !*path || !xls.Open(path))
        return FALSE;
    std::vector<CVec3Temp<double>> read;
    const int rows = xls.GetRowCount();
    const int columns = xls.GetColCount();
    // The header row, and any other row without two coordinates, gives no point.
    for (int row = 0; row < rows && columns >= 3; ++row) {
        double lon = 0, lat = 0, alt = 0;
        if (!CellCoordinate(xls.GetData(row, 1), lon) || !CellCoordinate(xls.GetData(row, 2), lat))
            continue;
        // The altitude is optional: a missing column or a cell without a number gives 0 and keeps
        // the point.
        if (columns >= 4)
            alt = NumberOr0(xls.GetData(row, 3).str());
        read.emplace_back(lon, lat, alt);
    }
    xls.Close();
    points.swap(read);
    return TRUE;
}
