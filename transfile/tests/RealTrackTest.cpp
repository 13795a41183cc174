// Track files that no one here wrote: gpsbabel and GDAL's ogr2ogr write them
// at test time from one generated track of known points, and the importers
// read them back.

#include "transfile/tests/TrackImport.h"

#include "planview/DILines.h"
#include "terrainkit/SRTM.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace track_test;

namespace {

// Writes one GPX source from two known tracks and a waypoint, lets gpsbabel and ogr2ogr turn it
// into other formats, and checks what the importers make of the results. Each test of the
// RealTracks fixture starts with its own folder and source; Babel converts, an Importer reads, and
// the rows or the items added to a MapView are compared by index with kTracks. Tolerances follow
// the precision of each format. Later tests also have gpsbabel read a file itself through
// BabelReport, so that two readers of the same data are held against each other.
struct KNOWN_POINT {
    double lat, lon;
    double ele; // NaN: none
    const char* time;
};

struct KNOWN_TRACK {
    const char* name;
    std::vector<KNOWN_POINT> points;
};

// NaN is not equal even to itself, so test for it with std::isnan, never with ==. It must stay
// above kTracks, which copies it: globals of one file are initialized from top to bottom.
const double kNone = std::nan("");

// A name with "&", Chinese names, one point in the southern and western
// hemispheres, one without elevation, two tracks.
const std::vector<KNOWN_TRACK> kTracks = {
    {"轨迹 A&B",
     {{39.9042, 116.4074, 43.5, "2014-05-01T10:20:30Z"},
      {-33.8568, -70.6512, 520.0, "2014-05-01T10:20:40Z"},
      {39.91, 116.41, kNone, "2014-05-01T10:20:50Z"}}},
    {"第二", {{31.2304, 121.4737, 4.0, "2014-05-01T11:00:00Z"}, {31.24, 121.48, 5.0, "2014-05-01T11:00:10Z"}}},
};

// The points of both tracks in one run, 3 + 2 = 5, for formats whose rows do not show where a
// track ends.
std::vector<KNOWN_POINT> AllPoints()
{
    std::vector<KNOWN_POINT> out;
    for (const auto& track : kTracks)
        out.insert(out.end(), track.points.begin(), track.points.end());
    return out;
}

// Replaces '&' only, which is enough for the names in kTracks; a name with '<' would need more.
// Going byte by byte does no harm to Chinese names, as no byte of a longer UTF-8 sequence equals
// '&'.
std::string Xml(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

// The source every writer converts; gpsbabel and GDAL write the files read.
fs::path WriteSource(const fs::path& folder)
{
    const fs::path path = folder / "source.gpx";
    std::ofstream out(path);
    // The stream's default of six significant digits would write 121.4737 as 121.474 and so move
    // the points by more than the tests allow.
    out.precision(12);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "<wpt lat=\"39.9042\" lon=\"116.4074\"><ele>43.5</ele><name>天安门</name></wpt>\n";
    for (const auto& track : kTracks) {
        out << "<trk><name>" << Xml(track.name) << "</name><trkseg>\n";
        for (const auto& p : track.points) {
            out << "<trkpt lat=\"" << p.lat << "\" lon=\"" << p.lon << "\">";
            // The element is left out altogether; a 0 would be a real height and the tests for
            // missing elevations would check nothing.
            if (!std::isnan(p.ele))
                out << "<ele>" << p.ele << "</ele>";
            out << "<time>" << p.time << "</time><fix>3d</fix><sat>8</sat><hdop>1.2</hdop></trkpt>\n";
        }
        out << "</trkseg></trk>\n";
    }
    out << "</gpx>\n";
    // The stream is closed on return, so the file is complete before a caller starts a program on
    // it.
    return path;
}

bool RunProgram(const QString& program, const QStringList& args)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess process;
    process.start(program, args);
    // The exit status is asked only after the process has ended, and the exit code only after a
    // normal exit. Two minutes without an end count as failure.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// GoogleTest makes a new fixture object for each test, so no test sees another's files. Babel
// reads whatever m_source names at the time of the call: a test may point it at a file of its own,
// as GpsbabelGpxSegmentsKeepTheTrackName does.
class RealTracks : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testing_support::MakeTempFolder("real-tracks");
        m_source = WriteSource(m_folder);
    }
    // gpsbabel from the source into the output, with its format options.
    void Babel(const QStringList& kinds, const QString& format, const fs::path& out, const QStringList& filters = {})
    {
        // gpsbabel works through its arguments from left to right. The kinds (-w waypoints, -t
        // tracks) must precede the input, and a filter acts on what has been read so far, so it
        // stands between input and output.
        QStringList args = kinds;
        args << "-i" << "gpx" << "-f" << Q(m_source) << filters << "-o" << format << "-F" << Q(out);
        if (!RunProgram("gpsbabel", args))
            GTEST_SKIP() << "gpsbabel is not installed (scripts/setup installs it)";
    }

    fs::path m_folder, m_source;
};

// The row's tuples against the known points (altitude noHeight for none).
void ExpectTuples(const KMZ_PLACE& place, const std::vector<KNOWN_POINT>& points, double degrees, double metres,
                  double noHeight = 0)
{
    SCOPED_TRACE(place.name.str() + ": " + place.coords.str());
    std::vector<CVec3Temp<double>> got;
    place.GetCoords(got);
    // Ends this function when the counts differ, as the loop below indexes the known points by the
    // row's own count.
    ASSERT_EQ(got.size(), points.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, points[i].lon, degrees) << i;
        EXPECT_NEAR(got[i].y, points[i].lat, degrees) << i;
        // A tolerance of 0 asks for the exact height. What stands for a missing elevation depends
        // on the row, hence noHeight: 0 for a single point, CSRTM::NO_DATA in a GPX segment where
        // other points have a height.
        EXPECT_NEAR(got[i].z, std::isnan(points[i].ele) ? noHeight : points[i].ele, metres) << i;
    }
}

} // namespace

TEST_F(RealTracks, GpsbabelGpx)
{
    for (const char* version : {"1.0", "1.1"}) {
        SCOPED_TRACE(version);
        const fs::path gpx = m_folder / (std::string("out") + version + ".gpx");
        Babel({"-w", "-t"}, QString("gpx,gpxver=") + version, gpx);
        Importer dialog;
        dialog.ImportGpx(gpx.c_str());
        const auto& rows = dialog.Places();
        // The waypoint, each track's points and its segment.
        ASSERT_EQ(rows.size(), 8u);
        EXPECT_EQ(rows[0]->name.str(), "天安门");
        ExpectTuples(*rows[0], {{39.9042, 116.4074, 43.5, ""}}, 1e-9, 1e-9);
        // Row 0 is the waypoint. The first track takes rows 1 to 3 for its points and 4 for its
        // segment, the second 5, 6 and 7: eight in all.
        size_t at = 1;
        for (const auto& track : kTracks) {
            for (const auto& point : track.points) {
                EXPECT_EQ(rows[at]->name.str(), point.time); // a point's time names it
                ExpectTuples(*rows[at++], {point}, 1e-9, 1e-9);
            }
            EXPECT_EQ(rows[at]->name.str(), track.name);
            // The third point of the first track has no elevation. As a row of its own it reads 0,
            // but within the segment it is NO_DATA, so the two calls differ in their last
            // argument.
            ExpectTuples(*rows[at++], track.points, 1e-9, 1e-9, CSRTM::NO_DATA);
        }
    }
}

TEST_F(RealTracks, GpsbabelGpxTimeLine)
{
    const fs::path gpx = m_folder / "tracks.gpx";
    // Tracks only: a waypoint in the file is kept out so that the items can be matched to kTracks
    // by index.
    Babel({"-t"}, "gpx,gpxver=1.0", gpx);
    MapView map;
    Importer dialog;
    dialog.ImportGpxTimeLine(gpx.c_str());
    ASSERT_EQ(map.m_added.size(), kTracks.size());
    for (size_t t = 0; t < kTracks.size(); ++t) {
        SCOPED_TRACE(t);
        auto* line = dynamic_cast<CDILines*>(map.m_added[t].item);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->m_strName.str(), kTracks[t].name);
        const auto& points = kTracks[t].points;
        ASSERT_EQ(line->m_vCoords.size(), points.size());
        // The times are steps from the point before, not clock times. Summed up they must give 0,
        // 10, 20 for the first track, so the first step has to be 0. This holds because the points
        // of each track in kTracks are ten seconds apart.
        unsigned long offset = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(line->m_vCoords[i].x, points[i].lon, 1e-9);
            EXPECT_NEAR(line->m_vCoords[i].y, points[i].lat, 1e-9);
            // The line holds its altitudes as float, so the known value is narrowed before the
            // comparison.
            EXPECT_FLOAT_EQ(line->m_vAltitudes[i], std::isnan(points[i].ele) ? CSRTM::NO_DATA : float(points[i].ele));
            offset += line->m_runItem->m_vTimes[i];
            EXPECT_EQ(offset, 10 * i);
        }
    }
}

TEST_F(RealTracks, GpsbabelOziExplorerOneFilePerTrack)
{
    Babel({"-t"}, "ozi,codec=GBK", m_folder / "track.plt");
    std::vector<fs::path> files;
    // gpsbabel picks the names of the files when there is more than one track, so they are found
    // by their extension. The order of a directory listing is not defined, which is why the loop
    // below matches files to tracks by name and not by index.
    for (const auto& entry : fs::directory_iterator(m_folder))
        if (entry.path().extension() == ".plt")
            files.push_back(entry.path());
    ASSERT_EQ(files.size(), kTracks.size());
    size_t matched = 0;
    for (const fs::path& file : files) {
        Importer dialog;
        dialog.ImportPlt(file.c_str());
        ASSERT_EQ(dialog.Places().size(), 1u) << file;
        const KMZ_PLACE& row = *dialog.Places()[0];
        // A tenth of a foot is about 0.03 m, so rounding stays within 0.05 m. A name damaged by
        // the GBK encoding would match no track and leave the count below too low.
        for (const auto& track : kTracks)
            if (row.name.str() == track.name) {
                // Feet with one decimal; the point without elevation has 0.
                ExpectTuples(row, track.points, 1e-6, 0.05);
                ++matched;
            }
    }
    EXPECT_EQ(matched, kTracks.size());
}

TEST_F(RealTracks, GpsbabelNmea)
{
    // The importer names NMEA rows by local time. A fixed zone makes the expected names
    // independent of the machine's own.
    ScopedTimeZone zone("Asia/Shanghai");
    // The first case leaves the writer's defaults. The second has no RMC sentences, the third no
    // GGA sentences; heights stand in GGA, so without it each point must read 0.
    const struct {
        const char* options;
        bool altitudes;
    } cases[] = {{"nmea", true}, {"nmea,gprmc=0,gpgsa=0", true}, {"nmea,gpgga=0,gpgsa=0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path file = m_folder / "track.nmea";
        Babel({"-t"}, c.options, file);
        Importer dialog;
        ASSERT_EQ(dialog.ImportNmea(file.c_str()), 1);
        const std::vector<KNOWN_POINT> points = AllPoints();
        // The waypoint's $GPWPL first (gpsbabel writes its Chinese name as "???").
        ASSERT_EQ(dialog.Places().size(), points.size() + 1);
        // NMEA gives positions in degrees and minutes. A thousandth of a minute is 1/60000 of a
        // degree, about 1.7e-5, which the tolerance of 2e-5 covers. The waypoint sentence has no
        // height, so exactly 0 is expected.
        ExpectTuples(*dialog.Places()[0], {{39.9042, 116.4074, kNone, ""}}, 2e-5, 0);
        for (size_t i = 0; i < points.size(); ++i) {
            // 10:20:30Z is 18:20:30 in Shanghai.
            const std::string utc = points[i].time;
            // From "2014-05-01T10:20:30Z" this takes "10" and makes 18; the name adds ":20:30"
            // from position 13. The known hours are 10 and 11, so the sum stays below 24 and has
            // two digits. A point from 16:00Z on would need a wrap to the next day.
            const int hour = std::stoi(utc.substr(11, 2)) + 8;
            EXPECT_EQ(dialog.Places()[i + 1]->name.str(), std::to_string(hour) + utc.substr(13, 6));
            KNOWN_POINT expected = points[i];
            if (!c.altitudes)
                expected.ele = kNone;
            ExpectTuples(*dialog.Places()[i + 1], {expected}, 2e-5, 1e-9);
        }
    }
}

TEST_F(RealTracks, GpsbabelMagellan)
{
    const fs::path file = m_folder / "track.log";
    Babel({"-t"}, "magellan", file);
    Importer dialog;
    dialog.ImportLog(file.c_str());
    const std::vector<KNOWN_POINT> points = AllPoints();
    ASSERT_EQ(dialog.Places().size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const std::string utc = points[i].time;
        // The digits of the time as the log has them, in UTC without a shift: "102030.00" for
        // 10:20:30Z. Unlike the NMEA rows, these names do not depend on the time zone.
        EXPECT_EQ(dialog.Places()[i]->name.str(), utc.substr(11, 2) + utc.substr(14, 2) + utc.substr(17, 2) + ".00");
        // Whole metres.
        ExpectTuples(*dialog.Places()[i], {points[i]}, 2e-5, 0.5);
    }
}

TEST_F(RealTracks, GpsbabelCsvAndOsm)
{
    const fs::path style = m_folder / "lla.style";
    // Columns in the order longitude, latitude, altitude, and no header line. With no output
    // fields given, gpsbabel writes by the input fields. The six decimals and the one decimal here
    // set the tolerances of 1e-6 and 0.05 below.
    std::ofstream(style) << "DESCRIPTION longitude latitude altitude\n"
                            "EXTENSION csv\n"
                            "FIELD_DELIMITER COMMA\n"
                            "RECORD_DELIMITER NEWLINE\n"
                            "IFIELD LON_DECIMAL,\"\",\"%.6f\"\n"
                            "IFIELD LAT_DECIMAL,\"\",\"%.6f\"\n"
                            "IFIELD ALT_METERS,\"\",\"%.1f\"\n";
    const fs::path csv = m_folder / "track.csv";
    // The filter removes the waypoints after reading, so the file holds the five track points and
    // nothing else.
    Babel({"-t"}, "xcsv,style=" + Q(style), csv, {"-x", "nuketypes,waypoints"});
    Importer dialog;
    dialog.ImportCSV(csv.c_str());
    const std::vector<KNOWN_POINT> points = AllPoints();
    ASSERT_EQ(dialog.Places().size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // The columns offer no name, so a row is called by its number, counted from 0.
        EXPECT_EQ(dialog.Places()[i]->name.str(), std::to_string(i));
        ExpectTuples(*dialog.Places()[i], {points[i]}, 1e-6, 0.05);
    }

    // OSM: each track a way of its own nodes, the waypoint a named node.
    const fs::path osm = m_folder / "track.osm";
    Babel({"-w", "-t"}, "osm", osm);
    MapView map;
    dialog.ImportOsm(osm.c_str());
    // The same dialog still held the five CSV rows before this import. Reading the OSM file clears
    // them, and what it finds goes to the map instead of into rows.
    EXPECT_TRUE(dialog.Places().empty());
    // The two ways come first, in the order of the tracks, then the label; the loop and back()
    // below rely on that. The nodes that only carry the ways make no items.
    ASSERT_EQ(map.m_added.size(), kTracks.size() + 1);
    for (size_t t = 0; t < kTracks.size(); ++t) {
        SCOPED_TRACE(t);
        CDI_Base* item = map.m_added[t].item;
        ASSERT_EQ(item->Type(), DI_LINES);
        EXPECT_EQ(item->m_strName.str(), kTracks[t].name);
        // The static cast is sound only because the ASSERT on the type above has already ended the
        // test for anything but a line.
        const auto& coords = static_cast<CDILines*>(item)->m_vCoords;
        ASSERT_EQ(coords.size(), kTracks[t].points.size());
        for (size_t i = 0; i < coords.size(); ++i) {
            EXPECT_NEAR(coords[i].x, kTracks[t].points[i].lon, 1e-7);
            EXPECT_NEAR(coords[i].y, kTracks[t].points[i].lat, 1e-7);
        }
    }
    CDI_Base* label = map.m_added.back().item;
    EXPECT_EQ(label->Type(), DI_TEXT);
    EXPECT_EQ(label->m_strName.str(), "天安门");
}

TEST_F(RealTracks, Ogr2ogrGpxAndCsv)
{
    const fs::path gpx = m_folder / "ogr.gpx";
    // Converts the layer "tracks" alone, so the waypoint is missing from the output and the rows
    // start with the first track's points.
    if (!RunProgram("ogr2ogr", {"-f", "GPX", Q(gpx), Q(m_source), "tracks"}))
        GTEST_SKIP() << "ogr2ogr is not installed";
    Importer dialog;
    dialog.ImportGpx(gpx.c_str());
    // No declaration, no elevations: every point and each segment.
    ASSERT_EQ(dialog.Places().size(), 7u);
    // Rows 0 to 2 are the first track's points and 3 its segment; 4, 5 and 6 are the second's.
    size_t at = 0;
    for (const auto& track : kTracks) {
        std::vector<KNOWN_POINT> flat = track.points;
        for (auto& p : flat)
            p.ele = kNone;
        for (const auto& p : flat)
            ExpectTuples(*dialog.Places()[at++], {p}, 1e-9, 0);
        EXPECT_EQ(dialog.Places()[at]->name.str(), track.name);
        // Here no point of the segment has an elevation, and the heights are 0, not NO_DATA as in
        // GpsbabelGpx, where only some are missing. So noHeight keeps its default.
        ExpectTuples(*dialog.Places()[at++], flat, 1e-9, 0);
    }

    const fs::path csv = m_folder / "ogr.csv";
    // AS_XYZ writes the position as columns X, Y and Z before the attributes, and the importer has
    // to find them by the header line.
    if (!RunProgram("ogr2ogr", {"-f", "CSV", "-lco", "GEOMETRY=AS_XYZ", Q(csv), Q(m_source), "track_points"}))
        GTEST_SKIP() << "ogr2ogr's CSV driver is not installed";
    Importer rows;
    rows.ImportCSV(csv.c_str());
    const std::vector<KNOWN_POINT> points = AllPoints();
    ASSERT_EQ(rows.Places().size(), points.size()); // the header line is no row
    for (size_t i = 0; i < points.size(); ++i) {
        KNOWN_POINT flat = points[i];
        flat.ele = kNone; // the geometry is two-dimensional: Z is 0
        ExpectTuples(*rows.Places()[i], {flat}, 1e-9, 0);
    }
}

namespace {

// What gpsbabel reads back from a file: its unicsv records, by column name.
using RECORD = std::map<std::string, std::string>;

// Has gpsbabel write the file as unicsv to its standard output and splits that into one map a
// line, with the header's names as keys. It appends to out, so the caller passes an empty vector.
// False means that gpsbabel did not finish in time or reported an error.
bool BabelReport(const QString& format, const fs::path& file, const QStringList& kinds, std::vector<RECORD>& out)
{
    QProcess process;
    QStringList args = kinds;
    args << "-i" << format << "-f" << Q(file) << "-o" << "unicsv" << "-F" << "-";
    process.start("gpsbabel", args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return false;
    const std::string text = process.readAllStandardOutput().toStdString();
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline; it then ends with the text, and start moves past the
        // end and stops the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Starts with one empty field, to which the characters are added; each comma opens the
        // next. So "a,,b" gives three fields, the middle one empty.
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (char c : line) {
            // Quotes are dropped and only switch the state, so that a comma between them belongs
            // to the field: x,"A, B",y gives x, then A, B, then y.
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
                fields.emplace_back();
            else
                fields.back() += c;
        }
        // The first line read is the header and makes no record.
        if (names.empty()) {
            names = fields;
            continue;
        }
        RECORD record;
        // A line may be shorter than the header. The columns it lacks are then absent from the
        // map, and looking them up with [] gives an empty string.
        for (size_t i = 0; i < fields.size() && i < names.size(); ++i)
            record[names[i]] = fields[i];
        out.push_back(record);
    }
    return true;
}

// The rows against gpsbabel's records: count, name, position, height.
void ExpectRecords(const std::vector<const KMZ_PLACE*>& rows, const std::vector<RECORD>& records, double metres)
{
    ASSERT_EQ(rows.size(), records.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->name.str() + ": " + rows[i]->coords.str());
        // A copy, because [] on a map adds missing keys and the records are const.
        RECORD r = records[i];
        std::vector<CVec3Temp<double>> got;
        rows[i]->GetCoords(got);
        ASSERT_EQ(got.size(), 1u);
        // No "Name" key means that the name is not compared, and callers erase the key for that.
        // An empty name that is present is compared and must be empty in the row too.
        if (r.count("Name"))
            EXPECT_EQ(rows[i]->name.str(), r["Name"]);
        EXPECT_NEAR(got[0].y, std::stod(r["Latitude"]), 1e-5);
        EXPECT_NEAR(got[0].x, std::stod(r["Longitude"]), 1e-5);
        // An empty altitude stands for none, which the row shows as 0. Latitude and longitude have
        // no such way out: std::stod throws on an empty string.
        EXPECT_NEAR(got[0].z, r["Altitude"].empty() ? 0 : std::stod(r["Altitude"]), metres);
    }
}

// The pointers belong to the dialog. They hold only while it lives and keeps its rows, so fetch
// them again after another import.
std::vector<const KMZ_PLACE*> AllRows(const CDlgKmz& dialog)
{
    std::vector<const KMZ_PLACE*> out;
    for (const auto& place : dialog.Places())
        out.push_back(place.get());
    return out;
}

} // namespace

TEST_F(RealTracks, GpsbabelUnicsvByColumnNames)
{
    // Waypoints with their names; track points without (gpsbabel's reader
    // makes up names for those, so they are not compared).
    for (const char* kind : {"-w", "-t"}) {
        SCOPED_TRACE(kind);
        const fs::path csv = m_folder / (std::string("points") + kind + ".csv");
        Babel({kind}, "unicsv", csv);
        std::vector<RECORD> records;
        // gpsbabel reads the same file as the importer, so the expected values already carry the
        // writer's rounding.
        ASSERT_TRUE(BabelReport("unicsv", csv, {kind}, records));
        if (std::string(kind) == "-t")
            for (auto& r : records)
                r.erase("Name");
        Importer dialog;
        dialog.ImportCSV(csv.c_str());
        ExpectRecords(AllRows(dialog), records, 0.05);
    }
}

TEST_F(RealTracks, GpsbabelWaypointSentencesAndOziWaypoints)
{
    // The heights' tolerances: NMEA comes back as written, Magellan has whole metres, so 43.5 may
    // be off by half a metre, and Ozi has feet.
    const struct {
        const char* format;
        const char* file;
        double metres;
    } cases[] = {{"nmea", "points.nmea", 1e-9}, {"magellan", "points.log", 0.5}, {"ozi", "points.wpt", 0.05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path file = m_folder / c.file;
        Babel({"-w"}, c.format, file);
        std::vector<RECORD> records;
        if (std::string(c.format) == "magellan") {
            // gpsbabel reads no waypoints back from its own log: what it was
            // given, less the name its writer drops (not ASCII).
            ASSERT_TRUE(BabelReport("gpx", m_source, {"-w"}, records));
            // Set to empty rather than erased: ExpectRecords then demands that the row has no
            // name, where an erased key would skip the check.
            records[0]["Name"] = "";
        } else {
            ASSERT_TRUE(BabelReport(c.format, file, {"-w"}, records));
        }
        // Without records, the comparison would pass on an empty import.
        ASSERT_FALSE(records.empty());
        Importer dialog;
        const std::string ext = file.extension().string();
        std::vector<const KMZ_PLACE*> rows;
        if (ext == ".nmea") {
            // The writer adds the tracks' fixes after the waypoints (GpsbabelNmea
            // checks those).
            dialog.ImportNmea(file.c_str());
            rows = AllRows(dialog);
            ASSERT_EQ(rows.size(), records.size() + AllPoints().size());
            // Cuts off the five track fixes after the waypoint, so that rows and records match by
            // index.
            rows.resize(records.size());
        } else {
            if (ext == ".log")
                dialog.ImportLog(file.c_str());
            else
                dialog.ImportWpt(file.c_str());
            rows = AllRows(dialog);
        }
        ExpectRecords(rows, records, c.metres);
    }
}

TEST_F(RealTracks, GpsbabelOziTrackTimes)
{
    Babel({"-t"}, "ozi", m_folder / "timed.plt");
    size_t lines = 0;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
        if (entry.path().extension() != ".plt")
            continue;
        std::vector<RECORD> records;
        ASSERT_TRUE(BabelReport("ozi", entry.path(), {"-t"}, records));
        MapView map;
        Importer dialog;
        dialog.ImportPltTimeLine(entry.path().c_str());
        ASSERT_EQ(map.m_added.size(), 1u) << entry.path();
        auto* line = dynamic_cast<CDILines*>(map.m_added[0].item);
        ASSERT_TRUE(line);
        ASSERT_EQ(line->m_vCoords.size(), records.size());
        // The start time is that of the first point, in seconds since 1970 UTC. The later points
        // add their steps to it, so the step at index 0 is left out of the sum.
        unsigned long at = line->m_runItem->m_nStartTime;
        for (size_t i = 0; i < records.size(); ++i) {
            if (i > 0)
                at += line->m_runItem->m_vTimes[i];
            // "2014/05/01" and "10:20:30" in UTC.
            std::tm t{};
            // All six numbers must be read. The fields are joined with a space, as in "2014/05/01
            // 10:20:30".
            ASSERT_EQ(std::sscanf((records[i]["Date"] + " " + records[i]["Time"]).c_str(), "%d/%d/%d %d:%d:%d", &t.tm_year,
                                  &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec),
                      6);
            // std::tm counts years from 1900 and months from 0: 2014 becomes 114 and May becomes
            // 4. timegm then takes the fields as UTC, whatever the machine's zone.
            t.tm_year -= 1900;
            t.tm_mon -= 1;
            // gpsbabel cuts the day count's fraction of a second; it is rounded here.
            EXPECT_NEAR(double(at), double(timegm(&t)), 1.0) << i;
            EXPECT_NEAR(line->m_vCoords[i].y, std::stod(records[i]["Latitude"]), 1e-6);
            EXPECT_NEAR(line->m_vCoords[i].x, std::stod(records[i]["Longitude"]), 1e-6);
            if (records[i]["Altitude"].empty())
                EXPECT_EQ(line->m_vAltitudes[i], CSRTM::NO_DATA);
            else
                EXPECT_NEAR(line->m_vAltitudes[i], std::stod(records[i]["Altitude"]), 0.05);
        }
        ++lines;
    }
    // Two files, one a track. Without this the test would pass if the folder held no .plt file at
    // all.
    EXPECT_EQ(lines, kTracks.size());
}

TEST_F(RealTracks, GpsbabelGpxSegmentsKeepTheTrackName)
{
    const fs::path source = m_folder / "segments.gpx";
    std::ofstream(source) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                             "<trk><name>两段</name><trkseg>"
                             "<trkpt lat=\"1.5\" lon=\"2.5\"><ele>10</ele><time>2014-05-01T10:20:30Z</time></trkpt>"
                             "<trkpt lat=\"1.6\" lon=\"2.6\"><time>2014-05-01T10:20:40Z</time></trkpt></trkseg>"
                             "<trkseg><trkpt lat=\"1.7\" lon=\"2.7\"><ele>12</ele><time>2014-05-01T10:20:50Z</time></trkpt>"
                             "</trkseg></trk></gpx>\n";
    // From here on Babel converts this file, one track in two segments, instead of the one that
    // SetUp wrote.
    m_source = source;
    const fs::path gpx = m_folder / "babel.gpx";
    Babel({"-t"}, "gpx", gpx);
    std::vector<RECORD> records;
    ASSERT_TRUE(BabelReport("gpx", gpx, {"-t"}, records));
    ASSERT_EQ(records.size(), 3u);

    Importer dialog;
    dialog.ImportGpx(gpx.c_str());
    // Each point, then its segment under the track's name.
    std::vector<const KMZ_PLACE*> points;
    // The rows are point, point, segment, point, segment. Indexes 0, 1 and 3 are the points, which
    // match gpsbabel's three records; 2 and 4 are the segments.
    for (size_t i : {0, 1, 3})
        points.push_back(dialog.Places()[i].get());
    ASSERT_EQ(dialog.Places().size(), 5u);
    for (auto& r : records)
        r.erase("Name");
    ExpectRecords(points, records, 1e-9);
    EXPECT_EQ(dialog.Places()[2]->name.str(), "两段");
    EXPECT_EQ(dialog.Places()[4]->name.str(), "两段");
    // The text form of a segment: longitude first, nine decimals, tuples parted by a space. The
    // height is 10.000 where the file has one and -9999 where it has none.
    EXPECT_EQ(dialog.Places()[2]->coords.str(), "2.500000000,1.500000000,10.000 2.600000000,1.600000000,-9999");

    MapView map;
    dialog.ImportGpxTimeLine(gpx.c_str());
    // One line for each segment, even for the second, which has a single point.
    ASSERT_EQ(map.m_added.size(), 2u);
    EXPECT_EQ(map.m_added[0].item->m_strName.str(), "两段");
    EXPECT_EQ(map.m_added[1].item->m_strName.str(), "两段");
}
