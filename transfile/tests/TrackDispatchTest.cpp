// The importers reached through the import dialog, and their robustness
// against cut and random files.

#include "transfile/tests/TrackImport.h"

#include "planview/DILines.h"
#include "win/Archive.h"
#include "win/File.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace track_test;

namespace {

// A kps of two points and a kcd of three, written here.
fs::path KpsFile(const fs::path& folder)
{
    // Twenty zero bytes go ahead of the records. Each record then adds 16 bytes, a 4-byte integer
    // and three 4-byte floats in the machine's own byte order, so the file ends up 20 + 2 * 16 =
    // 52 bytes long.
    std::string bytes(20, '\0');
    for (int k = 0; k < 2; ++k) {
        const int32_t tenths = k * 10;
        // For k = 1 the record is 10, then 117, 40 and 10.
        const float values[3] = {116.0f + k, 39.0f + k, 10.0f * k};
        bytes.append(reinterpret_cast<const char*>(&tenths), 4);
        bytes.append(reinterpret_cast<const char*>(values), 12);
    }
    const fs::path path = folder / "track.kps";
    // The unnamed stream is closed at the end of this statement, so the bytes are on file before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

fs::path KcdFile(const fs::path& folder)
{
    const fs::path path = folder / "points.kcd";
    CFile file;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    CArchive ar(&file, CArchive::store);
    std::vector<CVec3Temp<double>> points = {{1, 2, 0}, {3, 4, 5}, {6, 7, 0}};
    SerializeVector(ar, points);
    // The archive buffers what it stores, so it is closed while the file is still open; the other
    // order would lose the points.
    ar.Close();
    file.Close();
    return path;
}

// Every file a test reads, with the import types its extension offers.
struct INPUT_FILE {
    fs::path path;
    std::vector<int> types;
};

// The folder must exist already, as the kps and the kcd are written into it. The other inputs come
// in the order the directory listing gives.
std::vector<INPUT_FILE> AllInputs(const fs::path& folder)
{
    std::vector<INPUT_FILE> out;
    for (const char* format : {"gpx", "plt", "nmea", "vel", "arc", "log", "rtk", "csv", "osm"})
        for (const auto& entry : fs::directory_iterator(Data(format))) {
            // The extension decides, not the folder: plt also holds .wpt files, which take type 0
            // alone.
            const std::string ext = entry.path().extension().string();
            std::vector<int> types = {0};
            if (ext == ".gpx" || ext == ".plt")
                types = {0, 1};
            else if (ext == ".txt")
                types = {0, 1, 2};
            out.push_back({entry.path(), types});
        }
    out.push_back({KpsFile(folder), {0, 1}});
    out.push_back({KcdFile(folder), {0, 1, 2}});
    return out;
}

// The importer of the extension and type, called without the dialog's
// showing and hiding.
void ImportDirect(Importer& dialog, const fs::path& path, int type)
{
    // Any type but 0 picks the timeline importer of gpx, plt and kps, while txt and kcd get the
    // number itself. An extension without a branch fails the test, so a new format in AllInputs
    // needs one here.
    const std::string ext = path.extension().string();
    const char* p = path.c_str();
    if (ext == ".gpx" && type)
        dialog.ImportGpxTimeLine(p);
    else if (ext == ".gpx")
        dialog.ImportGpx(p);
    else if (ext == ".plt" && type)
        dialog.ImportPltTimeLine(p);
    else if (ext == ".plt")
        dialog.ImportPlt(p);
    else if (ext == ".wpt")
        dialog.ImportWpt(p);
    else if (ext == ".nmea")
        dialog.ImportNmea(p);
    else if (ext == ".txt")
        dialog.ImportGpsVel(p, type);
    else if (ext == ".dat")
        dialog.ImportArcAreas(p);
    else if (ext == ".log")
        dialog.ImportLog(p);
    else if (ext == ".rtk")
        dialog.ImportRTK(p);
    else if (ext == ".csv")
        dialog.ImportCSV(p);
    else if (ext == ".osm")
        dialog.ImportOsm(p);
    else if (ext == ".kps")
        type ? dialog.ImportKPSTimeLine(p) : dialog.ImportKPS(p);
    else if (ext == ".kcd")
        dialog.ImportKcd(p, type);
    else
        ADD_FAILURE() << ext;
}

} // namespace

TEST(TrackDispatch, EveryExtensionAndTypeReachesItsImporter)
{
    const fs::path folder = testing_support::MakeTempFolder("dispatch-tracks");
    // The returned paths are dropped; the table below finds both files by their names in the
    // folder.
    KpsFile(folder);
    KcdFile(folder);
    MapView map;
    CDlgKmz dialog;
    testing_support::ScopedMessageBoxAnswers answers;
    // The cases share one dialog and their order counts. The kps timeline leaves the two rows of
    // the import before it, and header.csv, three rows by itself, is expected to give six on top
    // of the three of points.rtk.
    const struct {
        fs::path path;
        int type;
        bool shown;
        size_t rows, items; // in the list afterwards, given to the map by this import
    } cases[] = {
        {Data("plt/track.plt"), 0, true, 2, 0},
        {Data("gpx/two-segments.gpx"), 0, true, 6, 0},
        {Data("gpx/timeline.gpx"), 1, false, 0, 2},
        {folder / "track.kps", 0, true, 2, 0},
        {folder / "track.kps", 1, false, 2, 1},
        {Data("nmea/fixes.nmea"), 0, true, 4, 0},
        {Data("log/track.log"), 0, true, 2, 0},
        {Data("vel/stations.txt"), 0, true, 2, 0},
        {Data("vel/stations.txt"), 1, false, 0, 2},
        {Data("vel/stations.txt"), 2, false, 0, 2},
        {Data("arc/tab.dat"), 0, true, 1, 0},
        {folder / "points.kcd", 0, true, 3, 0},
        {folder / "points.kcd", 1, false, 0, 3},
        {folder / "points.kcd", 2, false, 0, 1},
        {Data("rtk/points.rtk"), 0, true, 3, 0},
        {Data("csv/header.csv"), 0, true, 6, 0},
        {Data("osm/nodes.osm"), 0, false, 0, 2}, // a line and a label into the view
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string() + " " + std::to_string(c.type));
        // The map keeps the items of earlier cases, so only the growth is compared.
        const size_t before = map.m_added.size();
        dialog.ImportFile(c.path.c_str(), c.type);
        // A case not shown that follows a shown one also checks that the import hid the dialog.
        EXPECT_EQ(dialog.isVisible(), c.shown);
        EXPECT_EQ(dialog.Places().size(), c.rows);
        EXPECT_EQ(size_t(dialog.List()->topLevelItemCount()), c.rows);
        EXPECT_EQ(map.m_added.size() - before, c.items);
    }
    EXPECT_TRUE(answers.Asked().empty());
}

// No result is compared: an import passes by returning without a crash or an exception.
TEST(TrackDispatch, CutAndRandomFilesImportWithoutHarm)
{
    const fs::path folder = testing_support::MakeTempFolder("cuts");
    const std::vector<INPUT_FILE> inputs = AllInputs(folder);
    MapView map;
    Importer dialog;
    // Damaged files may bring up message boxes; they are collected here and not checked.
    testing_support::ScopedMessageBoxAnswers answers;
    size_t imports = 0;
    // A fixed seed repeats the same noise on each run, as long as the inputs come in the same
    // order.
    std::mt19937 random(24);
    for (const INPUT_FILE& input : inputs) {
        const std::vector<unsigned char> bytes = testing_support::ReadFileBytes(input.path);
        std::vector<std::vector<unsigned char>> variants;
        // Both ends are included, from the empty file to the whole one. The 52-byte kps gives 53
        // cuts, and with 20 noise files and two types 146 imports.
        for (size_t n = 0; n <= bytes.size(); ++n)
            variants.emplace_back(bytes.begin(), bytes.begin() + n);
        for (int k = 0; k < 20; ++k) {
            // Lengths run from 0 to 199 bytes.
            std::vector<unsigned char> noise(random() % 200);
            for (auto& b : noise)
                b = static_cast<unsigned char>(random());
            variants.push_back(noise);
        }
        for (const auto& variant : variants) {
            // A new file each time: rewriting one in place waits for the disk.
            const fs::path cut = folder / ("cut" + std::to_string(imports) + input.path.extension().string());
            testing_support::WriteFileBytes(cut, variant);
            // The types of an input read the same file in turn, and what they import piles up in
            // the dialog and the map until the input is done.
            for (int type : input.types) {
                ImportDirect(dialog, cut, type);
                ++imports;
            }
            fs::remove(cut);
        }
        map.m_items.clear();
        map.m_added.clear();
        dialog.Clear();
    }
    // Guards against a loop that passes because it found few or no inputs.
    EXPECT_GT(imports, 5000u);
}
