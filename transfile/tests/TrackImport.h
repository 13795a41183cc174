#pragma once
// What the track importer tests share: the dialog with its importers opened
// up, the rows as plain texts, the fixtures, the 2D map that records what it
// gets, and a pinned time zone.

#include "transfile/DlgKmz.h"

#include "planview/tests/TestView.h"
#include "testing/Testing.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace track_test {

class Importer : public CDlgKmz {
public:
    using CDlgKmz::ImportArcAreas;
    using CDlgKmz::ImportCSV;
    using CDlgKmz::ImportGpsVel;
    using CDlgKmz::ImportGpx;
    using CDlgKmz::ImportGpxTimeLine;
    using CDlgKmz::ImportKcd;
    using CDlgKmz::ImportKPS;
    using CDlgKmz::ImportKPSTimeLine;
    using CDlgKmz::ImportLog;
    using CDlgKmz::ImportNmea;
    using CDlgKmz::ImportOsm;
    using CDlgKmz::ImportPlt;
    using CDlgKmz::ImportPltTimeLine;
    using CDlgKmz::ImportWpt;
    using CDlgKmz::ImportRTK;
};

struct ROW {
    std::string name, coords, description;
    bool operator==(const ROW&) const = default;
};

inline std::vector<ROW> RowsOf(const CDlgKmz& dialog)
{
    std::vector<ROW> out;
    for (const auto& place : dialog.Places())
        out.push_back({place->name.str(), place->coords.str(), place->description.str()});
    return out;
}

inline std::ostream& operator<<(std::ostream& os, const ROW& row)
{
    return os << "{" << row.name << " | " << row.coords << " | " << row.description << "}";
}

inline std::filesystem::path Data(const std::string& relative)
{
    return testing_support::SourceFolder() / "tests" / "data" / relative;
}

// The test view as the 2D map and the active view.
class MapView : public CTestView {
public:
    MapView() : m_previous{theActiveView, the2dMap}
    {
        theActiveView = this;
        the2dMap = this;
    }
    ~MapView() override
    {
        theActiveView = m_previous[0];
        the2dMap = m_previous[1];
    }
    void ImportKmz(const char* path) override { m_imported.push_back(path); }
    std::vector<std::string> m_imported;

private:
    CChildView* m_previous[2];
};

// TZ for the life of a test.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* tz = std::getenv("TZ")) {
            m_had = true;
            m_previous = tz;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had = false;
    std::string m_previous;
};

} // namespace track_test
