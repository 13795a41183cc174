/*
 * Holds a region as a ring of map vertices with matching screen points, draws it hatched and moves
 * it to and from region files. While m_bAdding is set the ring is open; EndAdd closes it with a
 * copy of the first vertex, and from then on SetSelectedCoord keeps both ends equal. Load picks
 * its reader by file extension and appends, while Save writes the archive form whatever the
 * extension. Views that collect pixels fill the screen points directly and fetch them with
 * GetDrawPoints.
 */
#include "planview/DIPolySelect.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "gdiplus/Graphics.h"
#include "win/Archive.h"
#include "win/File.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <strings.h>

namespace {

constexpr int ARCHIVE_BUFFER = 4096;

// The number that a whole field holds (blanks around it allowed).
bool FieldNumber(const std::string& field, double& out)
{
    // strtod skips leading blanks and the loop below skips trailing ones, so " 12 " passes while
    // "12a" and an empty field fail.
    const char* text = field.c_str();
    char* end = nullptr;
    out = std::strtod(text, &end);
    if (end == text)
        return false;
    while (*end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    return *end == '\0';
}

void ReadCsv(const char* path, std::vector<CVec2Temp<double>>& out)
{
    // Binary mode may leave a '\r' at the line end, which is cut off below. " 116.4, 39.9, 50"
    // gives the vertex (116.4, 39.9).
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        line.erase(0, start);
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        std::string rest = line.substr(comma + 1);
        const size_t second = rest.find(',');
        if (second != std::string::npos)
            rest.resize(second); // the altitude is not kept
        double lon = 0, lat = 0;
        // A header line ("X,Y,name") or any field that is not a number is no vertex.
        if (!FieldNumber(line.substr(0, comma), lon) || !FieldNumber(rest, lat))
            continue;
        out.emplace_back(lon, lat);
    }
}

void ReadKpy(const char* path, std::vector<CVec2Temp<double>>& out)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return;
    try {
        CArchive ar(&file, CArchive::load, ARCHIVE_BUFFER);
        // Read into a vector of its own, so an archive that fails halfway leaves the caller's
        // vertices as they were.
        std::vector<CVec2Temp<double>> read;
        SerializeVector(ar, read);
        ar.Close();
        out.insert(out.end(), read.begin(), read.end());
    } catch (const std::exception&) {
        // A damaged region file adds nothing.
    }
}

} // namespace

CDIPolySelect::CDIPolySelect()
{
    SetSelectStyle();
}

// Takes the vertices as they stand without adding a closing one; a null polygon gives an empty
// region.
CDIPolySelect::CDIPolySelect(CDIPolygon* polygon) : m_bAdding(0)
{
    SetSelectStyle();
    if (polygon)
        m_vCoords = polygon->m_vCoords;
    m_vPoints.resize(m_vCoords.size());
}

CDIPolySelect::~CDIPolySelect() = default;

// Runs after the base constructor and so replaces the polygon style and name that came from the
// settings.
void CDIPolySelect::SetSelectStyle()
{
    m_clrLine = Gdiplus::Color(0xc800ff00);
    m_nLineWidth = 2;
    m_clrFill = Gdiplus::Color(0x0a00c800);
    m_bFill = 1;
    m_strName = "任选区域";
}

// With two vertices or fewer nothing is added and an open ring stays open, giving 0. The first
// vertex is copied out, so SetCoord does not get a reference into the list it works on.
int CDIPolySelect::EndAdd()
{
    if (m_vCoords.size() > 2) {
        CVec2Temp<double> first = m_vCoords[0];
        SetCoord(first);
        m_bAdding = 0;
    }
    return m_bAdding ? 0 : 1;
}

void CDIPolySelect::SetRectangle(CVec2Temp<double> rlt, CVec2Temp<double> rbr)
{
    // Corners (1, 4) and (3, 2) give (1, 4), (3, 4), (3, 2), (1, 2) and (1, 4) again. m_bAdding is
    // left as it is.
    m_vCoords = {rlt, CVec2Temp<double>(rbr.x, rlt.y), rbr, CVec2Temp<double>(rlt.x, rbr.y), rlt};
    m_vPoints.resize(5);
    CalcBreaks();
}

void CDIPolySelect::AddDrawPoint(CPoint point)
{
    m_vPoints.emplace_back(Gdiplus::REAL(point.x), Gdiplus::REAL(point.y));
}

void CDIPolySelect::GetDrawPoints(std::vector<CVec2Temp<double>>& out)
{
    if (m_vPoints.empty())
        return;
    for (const Gdiplus::PointF& p : m_vPoints)
        out.emplace_back(p.X, p.Y);
    // The first pixel is repeated only if the last differs, so a closed ring gets no double end
    // and a single point stays single.
    const Gdiplus::PointF& first = m_vPoints.front();
    const Gdiplus::PointF& last = m_vPoints.back();
    if (first.X != last.X || first.Y != last.Y)
        out.emplace_back(first.X, first.Y);
}

void CDIPolySelect::SetSelectedCoord(CVec2Temp<double> point)
{
    const int count = int(m_vCoords.size());
    if (m_nSelected < 0 || m_nSelected >= count)
        return;
    m_vCoords[size_t(m_nSelected)] = point;
    // An open ring has no twin yet. In a closed one of five vertices, moving vertex 0 also moves
    // vertex 4, and the other way round.
    if (m_bAdding)
        return;
    if (m_nSelected == 0)
        m_vCoords[size_t(count - 1)] = point;
    else if (m_nSelected == count - 1)
        m_vCoords[0] = point;
}

void CDIPolySelect::Draw(Gdiplus::Graphics* g)
{
    const int count = int(m_vPoints.size());
    const float r = 2.0f * float(m_nLineWidth);
    if (count == 1) {
        Gdiplus::Pen pen(m_clrLine, Gdiplus::REAL(m_nLineWidth));
        g->DrawEllipse(&pen, m_vPoints[0].X - r, m_vPoints[0].Y - r, 2 * r, 2 * r);
        return;
    }
    if (count == 0)
        return;
    Gdiplus::HatchBrush hatch(Gdiplus::HatchStyleDottedGrid, m_clrLine, m_clrFill);
    g->FillPolygon(&hatch, m_vPoints.data(), count, Gdiplus::FillModeAlternate);
    Gdiplus::Pen pen(m_clrLine, Gdiplus::REAL(m_nLineWidth));
    // DrawLines does not join the ends, so an unfinished ring shows its gap although the fill
    // spans it. The vertex circles appear once adding is over.
    g->DrawLines(&pen, m_vPoints.data(), count);
    if (!m_bAdding) {
        Gdiplus::Pen blue(Gdiplus::Color(0xff0000ff), Gdiplus::REAL(m_nLineWidth));
        for (const Gdiplus::PointF& p : m_vPoints)
            g->DrawEllipse(&blue, p.X - r, p.Y - r, 2 * r, 2 * r);
    }
}

void CDIPolySelect::Load(const char* path)
{
    if (!path)
        return;
    // Both readers append, so loading a second file extends the vertex list. Other extensions add
    // nothing.
    const CString ext = GetFileExt(path);
    // "A.CSV" is a region file as much as "a.csv".
    if (strcasecmp(ext, "kpy") == 0)
        ReadKpy(path, m_vCoords);
    else if (strcasecmp(ext, "csv") == 0)
        ReadCsv(path, m_vCoords);
    m_vPoints.resize(m_vCoords.size());
    CalcBreaks();
}

int CDIPolySelect::Save(const char* path)
{
    if (!path)
        return 0;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, ARCHIVE_BUFFER);
        SerializeVector(ar, m_vCoords);
        // The archive buffers its output, so it must be closed before the memory file is read. The
        // target is touched only after the whole record exists.
        ar.Close();
    }
    return FileBufferWriteAtomic(path, file.Data().data(), file.Data().size()) ? 1 : 0;
}
