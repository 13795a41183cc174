// The program's own binary files read by CDlgKmz: mobile tracks (*.kps) and
// coordinate archives (*.kcd).

#include "transfile/DlgKmz.h"
#include "transfile/TrackText.h"

#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "planview/DIText.h"
#include "win/Archive.h"
#include "win/File.h"
#include "win/MessageBox.h"

#include <cstdint>
#include <cstring>

namespace {

struct KPS_POINT {
    CTime time;
    CVec3Temp<double> position;
};

// Copying through memcpy lets a value start at an offset that is not aligned for T. The bytes are
// taken in the host's own order, and the offset is not checked, so the caller must keep offset +
// sizeof(T) within the data.
template <class T>
T LittleEndianAt(const std::string& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The points of a mobile track: a packed local start time, 16 bytes not
// read, then records of 16 bytes (tenths of a second since the start,
// longitude, latitude, altitude).
std::vector<KPS_POINT> KpsPoints(const std::string& bytes)
{
    std::vector<KPS_POINT> points;
    // 36 bytes is the smallest track with a point: 4 for the start time, 16 not read, 16 for one
    // record.
    if (bytes.size() < 36)
        return points;
    // The 16 bytes not read are the size of one record, hence the minus 1. 36 bytes give 1 point
    // and 60 bytes give 2, the incomplete last record being dropped.
    const size_t count = (bytes.size() - 4) / 16 - 1;
    const uint32_t v = LittleEndianAt<uint32_t>(bytes, 0);
    // The packed time counts each month as 31 days (31 * 86400 = 2678400 s) from the year 2000.
    // 37688400 gives 14 months, 2 days and 5 hours, that is 2001, month 3, day 3, 05:00:00.
    const uint32_t months = v / 2678400;
    const CTime start(int(months / 12 + 2000), int(months % 12 + 1), int((v / 86400) % 31 + 1), int((v / 3600) % 24),
                      int((v / 60) % 60), int(v % 60));
    points.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const size_t at = 20 + 16 * k;
        const int32_t tenths = LittleEndianAt<int32_t>(bytes, at);
        KPS_POINT point;
        // The division drops the tenths, so 137 becomes 13 s and points within the same second get
        // equal times.
        point.time = start + CTimeSpan(tenths / 10);
        point.position = CVec3Temp<double>(LittleEndianAt<float>(bytes, at + 4), LittleEndianAt<float>(bytes, at + 8),
                                           LittleEndianAt<float>(bytes, at + 12));
        points.push_back(point);
    }
    return points;
}

// Longitude comes first, the order of the coordinate text handed to MakePlace.
CString Coords(const CVec3Temp<double>& p)
{
    CString text;
    text.Format("%f,%f,%f", p.x, p.y, p.z);
    return text;
}

// The format must hold exactly one %s, and path must not be null.
void Tell(const char* format, const char* path)
{
    CString text;
    text.Format(format, path);
    TellImportProblem(text, MB_OK | MB_ICONWARNING);
}

} // namespace

void CDlgKmz::ImportKPS(const char* path)
{
    std::string bytes;
    if (!ReadImportFile(path, bytes))
        return;
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    // A file too short for a point gives no rows. Clear is not called here, unlike in ImportKcd.
    for (const KPS_POINT& point : KpsPoints(bytes))
        rows.push_back(MakePlace(point.time.Format("%c").view(), "", Coords(point.position).view()));
    AddPlaces(rows);
}

void CDlgKmz::ImportKPSTimeLine(const char* path)
{
    std::string bytes;
    if (!ReadImportFile(path, bytes))
        return;
    // Both vectors are filled in step, so times[i] belongs to points[i].
    std::vector<CVec3Temp<double>> points;
    std::vector<unsigned long> times;
    for (const KPS_POINT& point : KpsPoints(bytes)) {
        points.push_back(point.position);
        times.push_back(static_cast<unsigned long>(point.time.GetTime()));
    }
    // Tested before the line is created, so there is nothing to release on this way out.
    if (points.empty() || !the2dMap)
        return;
    auto* line = new CDILines(points, path);
    line->m_clrPoint = Gdiplus::Color(0xffffff00);
    line->m_runItem.Edit().m_bEnable = 1;
    line->m_runItem.Edit().m_nMoveMode = CDILines::RUN_ITEM::MOVE_TIMES;
    line->m_runItem.Edit().m_ptAlign = CPoint(6, 32);
    line->SetTimes(times);
    the2dMap->AddDrawItem(line, 1, 1);
}

// Type 1 draws a label for each point, type 2 one line through them; other types fill the list.
void CDlgKmz::ImportKcd(const char* path, int type)
{
    std::vector<CVec3Temp<double>> points;
    CFile file;
    if (!path || !file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        Tell("无法打开文件：%s", path ? path : "");
        return;
    }
    try {
        // The archive lives inside the try block, so it is destroyed before a handler runs and
        // before the file is closed below.
        CArchive ar(&file, CArchive::load);
        SerializeVector(ar, points);
    } catch (const CArchiveException&) {
        Tell("文件不完整或已损坏，未导入：%s", path);
        return;
    } catch (const CFileException&) {
        Tell("无法读取文件：%s", path);
        return;
    }
    file.Abort();

    // Reached only after a complete read, so a file that fails leaves the list as it was.
    Clear();
    if (type == 1 || type == 2) {
        if (points.empty() || !the2dMap)
            return;
        std::vector<CDI_Base*> items;
        if (type == 2) {
            items.push_back(new CDILines(points, nullptr));
        } else {
            items.reserve(points.size());
            for (size_t i = 0; i < points.size(); ++i) {
                const CVec3Temp<double>& p = points[i];
                auto* label = new CDIText(D3DXVECTOR3(float(p.x), float(p.y), float(p.z)), nullptr, nullptr);
                // The test uses the value narrowed to float, the same one the label was given. A
                // point at height 0 is named by its index, counted from 0.
                if (float(p.z) == 0)
                    label->m_strName.Format("%d", int(i));
                items.push_back(label);
            }
        }
        the2dMap->AddMultiDrawItems(items, 1, 1);
        return;
    }
    std::vector<std::unique_ptr<KMZ_PLACE>> rows;
    rows.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        rows.push_back(MakePlace(std::to_string(i), "", Coords(points[i]).view()));
    AddPlaces(rows);
}
