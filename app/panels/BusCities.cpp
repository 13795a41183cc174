/*
 * Stores bus lines per city in archive files and merges the service's reply text into them.
 * ParseReply finds or adds the city, has LoadCityLines swap in that city's lines, rewrites or
 * inserts a line for each record and then saves the lines and the city table. Keys and lines are
 * tied by index alone, so code that adds or removes one has to do the same to the other.
 * m_strLinesPath names the file the loaded lines belong to, and m_bModified says that they hold
 * changes not yet written there.
 */
#include "app/panels/BusCities.h"

#include "planview/OptionBusline.h"

#include "basekit/AtomicFile.h"
#include "win/Archive.h"
#include "win/Exception.h"
#include "win/File.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The whole file, or false when it cannot be opened.
bool ReadWholeFile(const char* path, std::vector<BYTE>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A cursor over the reply text: every field runs to its separator or to the
// end of the text, and the cursor moves past the separator.
class CReplyScanner {
public:
    CReplyScanner(const char* text, size_t length) : m_text(text), m_end(text + length), m_pos(text) {}
    bool AtEnd() const { return m_pos >= m_end; }
    // Without a separator the rest of the text is the field. Before the end each call moves the
    // cursor by at least one character, even for an empty field, so loops that run until AtEnd
    // finish. On "120.5,30.1;" Number(',') gives 120.5 and Number(';') then gives 30.1.
    CString Field(char separator)
    {
        const char* start = m_pos;
        if (start >= m_end)
            return CString();
        const char* stop = static_cast<const char*>(std::memchr(start, separator, size_t(m_end - start)));
        if (!stop)
            stop = m_end;
        m_pos = stop < m_end ? stop + 1 : m_end;
        return CString(std::string(start, stop));
    }
    // A field that does not start with a number counts as 0, so the loop over its items is
    // skipped.
    long Count(char separator) { return std::atol(Field(separator)); }
    double Number(char separator) { return std::atof(Field(separator)); }

private:
    const char* m_text;
    const char* m_end;
    const char* m_pos;
};

} // namespace

void WriteArchiveCount(CArchive& ar, ULONGLONG count)
{
    // 0xFFFF itself takes the long form, since as a lone WORD the reader would see the marker. So
    // 65534 takes 2 bytes, 65535 takes 6 and 0xFFFFFFFF takes 14.
    if (count < 0xFFFF) {
        ar << WORD(count);
        return;
    }
    ar << WORD(0xFFFF);
    if (count < 0xFFFFFFFF) {
        ar << DWORD(count);
        return;
    }
    ar << DWORD(0xFFFFFFFF) << count;
}

ULONGLONG ReadArchiveCount(CArchive& ar)
{
    WORD small = 0;
    ar >> small;
    if (small != 0xFFFF)
        return small;
    DWORD middle = 0;
    ar >> middle;
    if (middle != 0xFFFFFFFF)
        return middle;
    ULONGLONG large = 0;
    ar >> large;
    return large;
}

CBusCities::CBusCities(const char* cacheFolder) : m_strCache(cacheFolder ? cacheFolder : "") {}

CBusCities::~CBusCities()
{
    // Whoever owns the table hides the shown line and saves before this.
    if (m_onRelease && !m_lines.empty())
        m_onRelease();
}

CString CBusCities::CitiesPath() const { return m_strCache + CITIES_FILE; }
CString CBusCities::OptionsPath() const { return m_strCache + OPTIONS_FILE; }

// Id 3 in cache folder "c/" gives "c/3.bls". ParseReply starts ids at 0; an id of -1 would name
// the file of the city table.
CString CBusCities::LinesPath(int id) const
{
    CString path;
    path.Format("%s%d.bls", m_strCache.GetString(), id);
    return path;
}

BOOL CBusCities::WriteFile(const CString& path, const std::vector<BYTE>& bytes)
{
    CString error;
    if (FileBufferWriteAtomic(path, bytes.data(), bytes.size(), &error))
        return TRUE;
    if (m_onWriteError)
        m_onWriteError(path, error);
    return FALSE;
}

std::vector<BYTE> CBusCities::CitiesBytes() const
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // ReadCities reads in this same order: city count, next id, then for each city its key
        // count, keys, name and id. A change here has to be made there too.
        ar << int(m_cities.size()) << m_nNextId;
        for (const BUSCITY& city : m_cities) {
            WriteArchiveCount(ar, ULONGLONG(city.m_arrLines.GetSize()));
            for (int i = 0; i < city.m_arrLines.GetSize(); ++i)
                ar << city.m_arrLines[i];
            ar << city.m_strName << city.m_nId;
        }
        // Closing flushes what the archive still buffers; the bytes are complete only after that.
        ar.Close();
    }
    return file.Detach();
}

BOOL CBusCities::ReadCities(const BYTE* data, size_t size)
{
    m_cities.clear();
    m_nNextId = 0;
    CMemFile file(data, UINT(size));
    CArchive ar(&file, CArchive::load);
    try {
        int nextId = 0;
        // A city takes at least a count, an empty name and an id.
        const int count = ReadBoundedCount(ar, 2 + 1 + 4);
        ar >> nextId;
        // Set only once the read has succeeded, so data that ends before this value leaves the
        // next id at 0.
        m_nNextId = nextId;
        for (int c = 0; c < count; ++c) {
            BUSCITY city;
            const ULONGLONG keys = ReadArchiveCount(ar);
            // A key takes at least one byte, so a count above the bytes left is damage and is
            // refused before the loop starts.
            if (keys > ar.RemainingBytes())
                throw CArchiveException(CArchiveException::endOfFile);
            for (ULONGLONG k = 0; k < keys; ++k) {
                CString key;
                ar >> key;
                city.m_arrLines.Add(key);
            }
            ar >> city.m_strName >> city.m_nId;
            m_cities.push_back(std::move(city));
        }
    } catch (const CException&) {
        return FALSE;
    }
    return TRUE;
}

void CBusCities::LoadCities()
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(CitiesPath(), bytes)) {
        m_cities.clear();
        m_nNextId = 0;
        return;
    }
    ReadCities(bytes.data(), bytes.size());
}

BOOL CBusCities::SaveCities() { return WriteFile(CitiesPath(), CitiesBytes()); }

std::vector<BYTE> CBusCities::LinesBytes() const
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << int(m_lines.size());
        // List order matters: when the file is read back, a record's position is what links it to
        // its key.
        for (const auto& line : m_lines)
            line->Serialize(ar);
        ar.Close();
    }
    return file.Detach();
}

BOOL CBusCities::ReadLines(const BYTE* data, size_t size)
{
    CMemFile file(data, UINT(size));
    CArchive ar(&file, CArchive::load);
    try {
        // A line takes at least an empty name, the offset and two counts.
        const int count = ReadBoundedCount(ar, 1 + 16 + 4 + 4);
        for (int i = 0; i < count; ++i) {
            auto line = std::make_unique<BUSLINE>();
            line->Serialize(ar);
            // Added only when read completely; if Serialize throws, the partial line is freed and
            // the earlier ones stay. Lines are appended to m_lines, so the caller empties the list
            // first.
            m_lines.push_back(std::move(line));
        }
    } catch (const CException&) {
        return FALSE;
    }
    return TRUE;
}

void CBusCities::ReleaseCityLines()
{
    // A failed save does not stop the release: the list is emptied and m_bModified stays set. A
    // caller that must keep unsaved lines has to test the save itself, as LoadCityLines does.
    if (m_bModified)
        SaveCityLines();
    if (m_onRelease)
        m_onRelease();
    m_lines.clear();
}

void CBusCities::LoadCityLines(int id)
{
    const CString path = LinesPath(id);
    if (m_bModified && !SaveCityLines() && path == m_strLinesPath) {
        // Their file could not take them: the lines stay as they are in
        // memory rather than being read back from the old file.
        if (m_onRelease)
            m_onRelease();
        return;
    }
    // The release must come before m_strLinesPath changes, because SaveCityLines writes to that
    // path and would otherwise put the old city's lines into the new city's file.
    ReleaseCityLines();
    // Still set if the save failed; left so, it would mark the lines read below as changed.
    m_bModified = 0;
    m_strLinesPath = path;
    std::vector<BYTE> bytes;
    if (ReadWholeFile(m_strLinesPath, bytes))
        ReadLines(bytes.data(), bytes.size());
}

BOOL CBusCities::SaveCityLines()
{
    if (m_strLinesPath.IsEmpty())
        return FALSE;
    if (!WriteFile(m_strLinesPath, LinesBytes()))
        return FALSE;
    m_bModified = 0;
    return TRUE;
}

int CBusCities::FindCityIndex(const CString& name) const
{
    for (size_t i = 0; i < m_cities.size(); ++i)
        if (m_cities[i].m_strName == name)
            return int(i);
    return -1;
}

BUSCITY* CBusCities::FindCity(const CString& name)
{
    const int i = FindCityIndex(name);
    // Points into the vector, so it is good only until a city is added or removed.
    return i < 0 ? nullptr : &m_cities[size_t(i)];
}

int CBusCities::FindKey(const BUSCITY& city, const CString& key)
{
    for (int i = 0; i < city.m_arrLines.GetSize(); ++i)
        if (city.m_arrLines[i] == key)
            return i;
    return -1;
}

BUSLINE* CBusCities::LineOf(int i) const
{
    if (i < 0 || size_t(i) >= m_lines.size())
        return nullptr;
    return m_lines[size_t(i)].get();
}

void CBusCities::DeleteCity(const CString& name)
{
    const int index = FindCityIndex(name);
    if (index < 0)
        return;
    m_bModified = 0;
    ReleaseCityLines();
    const CString path = LinesPath(m_cities[size_t(index)].m_nId);
    std::remove(path);
    // With the path empty SaveCityLines refuses to write, so the removed file is not created
    // again.
    if (m_strLinesPath == path)
        m_strLinesPath = "";
    m_cities.erase(m_cities.begin() + index);
}

BOOL CBusCities::DeleteLine(BUSCITY& city, const CString& key)
{
    const int i = FindKey(city, key);
    if (i < 0)
        return FALSE;
    city.m_arrLines.RemoveAt(i);
    // The list can be shorter than the keys, in which case there is no line to erase. Otherwise
    // erasing at the same index keeps the later keys and lines paired.
    if (size_t(i) < m_lines.size()) {
        if (m_onRelease)
            m_onRelease();
        m_lines.erase(m_lines.begin() + i);
    }
    return TRUE;
}

// The text "A:1\nk\nn\np:2\n1,2;3,4;s:1\nX:5,6;" gives city A with key k, line name n, the points
// (1,2) and (3,4) and station X at (5,6); the "1" after A and the labels p and s are skipped. The
// next record's key starts right after the last station's ";".
CBusCities::REPLY CBusCities::ParseReply(const char* text, size_t length)
{
    REPLY reply;
    CReplyScanner scan(text, length);
    const CString cityName = scan.Field(':');
    reply.city = FindCityIndex(cityName);
    if (reply.city < 0) {
        if (m_cities.empty())
            m_nNextId = 0;
        BUSCITY city;
        city.m_strName = cityName;
        // Ids count up instead of following the table's size: with ids 0 and 1, deleting 0 leaves
        // one city, yet the next gets 2 and does not share the lines file of city 1.
        city.m_nId = m_nNextId++;
        m_cities.push_back(std::move(city));
        reply.city = int(m_cities.size()) - 1;
        reply.newCity = true;
    }
    // Whichever way this returns, m_onRelease has been called if set, so the owner was told to
    // stop showing the lines before they are rewritten below.
    LoadCityLines(m_cities[size_t(reply.city)].m_nId);
    // Taken after the push_back above, which may move the cities in memory.
    BUSCITY& city = m_cities[size_t(reply.city)];
    scan.Field('\n');
    while (!scan.AtEnd()) {
        const CString key = scan.Field('\n');
        reply.lastKey = key;
        ++reply.lines;
        int i = FindKey(city, key);
        if (i < 0) {
            i = int(city.m_arrLines.Add(key));
            // Keys left without their line by a short lines file keep empty
            // lines, so that the new key and its line share their index.
            while (m_lines.size() < size_t(i))
                m_lines.push_back(std::make_unique<BUSLINE>());
            m_lines.insert(m_lines.begin() + i, std::make_unique<BUSLINE>());
        } else {
            while (m_lines.size() <= size_t(i))
                m_lines.push_back(std::make_unique<BUSLINE>());
        }
        BUSLINE& line = *m_lines[size_t(i)];
        // The loops below append, so the line of a known key has to start over or it would gain
        // the new points on top of the old.
        line.Reset();
        line.m_strName = scan.Field('\n');
        scan.Field(':');
        // Counts are believed only as far as the text goes.
        const long points = scan.Count('\n');
        for (long p = 0; p < points && !scan.AtEnd(); ++p) {
            const double lon = scan.Number(',');
            const double lat = scan.Number(';');
            line.m_route.Add(CVec2Temp<double>(lon, lat));
        }
        scan.Field(':');
        const long stations = scan.Count('\n');
        for (long s = 0; s < stations && !scan.AtEnd(); ++s) {
            STATION station;
            station.m_strName = scan.Field(':');
            const double lon = scan.Number(',');
            const double lat = scan.Number(';');
            station.m_vPos = CVec2Temp<double>(lon, lat);
            line.m_stations.Add(station);
        }
        m_bModified = 1;
    }
    // Write failures reach the owner through m_onWriteError, not through the REPLY; the lines then
    // stay marked as modified for a later save.
    SaveCityLines();
    SaveCities();
    return reply;
}

BOOL CBusCities::LoadOptions(COptionBusline& option) const
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(OptionsPath(), bytes))
        return FALSE;
    // Read into a local first, so that an archive breaking off halfway leaves the caller's options
    // untouched.
    COptionBusline read;
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        read.Serialize(ar);
    } catch (const CException&) {
        return FALSE;
    }
    option = read;
    return TRUE;
}

BOOL CBusCities::SaveOptions(COptionBusline& option)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // Serialize both loads and stores, depending on the archive's mode, which is why option is
        // not const here.
        option.Serialize(ar);
        ar.Close();
    }
    return WriteFile(OptionsPath(), file.Detach());
}
