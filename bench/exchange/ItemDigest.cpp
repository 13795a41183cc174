// bench_itemdigest [folder]: a digest of everything the items read from
// shapefiles and DXF drawings hold and do, to compare builds that change how
// items are laid out or read. Prints, per source, the item count and SHA-256
// digests of
//   state     every member a caller can read, the stored record, the clone,
//             the detail text, the selection, and the KML the item writes;
//   projected the screen points, flags, tracker and hits after one
//             projection, and the pixels of all items drawn;
//   loaded    the same state after the items went through an item file.
// The sources: the exchange bench's polygons (a twentieth of them), points
// with names, PolyLineZ, PolygonZ with a hole and an island, projected
// polygons with their .prj, the damaged fixtures of transfile's tests, a
// DXF drawing written and read back, the drawings of the DXF reader's fuzz
// corpus and those of a folder given (each read with "DLC" off and on), and
// lines whose run state is set.
//   bench_itemdigest [folder] [folder of DXF drawings]

#include "transfile/DXFOle.h"
#include "transfile/ShpFile.h"

#include "gdiplus/Graphics.h"
#include "gdiplus/Image.h"
#include "geodex/Coordinate.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "planview/DI_Base.h"
#include "win/MessageBox.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <cpl_string.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs items from many sources through a fixed sequence of reads and writes and hashes what comes
// back. main writes or finds the input files, OpenShp and OpenDxf read them with dialogs and
// messages answered by code, and Report hashes the items with State, then Projected, then State
// again on a saved and reloaded set, and frees them. DIGEST takes values as raw bytes in call
// order, so adding, dropping or moving a call changes the digests, and two printouts compare only
// if both came from the same calls. The steps share one scratch folder, whose files are
// overwritten from one source to the next.
class DIGEST {
public:
    template <typename T>
    void Value(const T& v)
    {
        // Hashes the object's own bytes, so T has to be a plain value: padding bytes are
        // indeterminate and an address changes from run to run.
        m_hash.addData(QByteArrayView(reinterpret_cast<const char*>(&v), sizeof v));
    }
    void Bytes(const void* data, size_t size) { m_hash.addData(QByteArrayView(static_cast<const char*>(data), qsizetype(size))); }
    void Text(const char* text)
    {
        // Null and "" hash alike.
        const std::string s = text ? text : "";
        // The length goes in first so that neighbouring strings cannot run together: "ab" then "c"
        // hashes differently from "a" then "bc".
        Value(s.size());
        Bytes(s.data(), s.size());
    }
    template <typename T>
    void Vector(const std::vector<T>& v)
    {
        // An empty vector still adds its count of 0, which keeps it distinct from a vector that
        // was not hashed.
        Value(v.size());
        if (!v.empty())
            Bytes(v.data(), v.size() * sizeof(T));
    }
    // Keeps 16 hex digits, the first 64 of the 256 bits.
    std::string Hex() const { return m_hash.result().toHex().left(16).toStdString(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

void RunState(DIGEST& d, const CDILines& line)
{
    const auto& run = *line.m_runItem;
    d.Value(run.m_bEnable), d.Value(run.m_fSpeed), d.Value(run.m_nRepeat), d.Value(run.m_clrColor.GetValue());
    d.Value(run.m_nWidth), d.Value(run.m_nMoveMode), d.Value(run.m_bAutoDir), d.Value(run.m_bShowPic);
    d.Text(run.m_strPicture), d.Value(run.m_ptAlign.x), d.Value(run.m_ptAlign.y), d.Vector(run.m_vTimes);
    d.Value(run.m_nStartTime), d.Vector(run.m_vLengths), d.Value(run.m_fTotal), d.Value(run.m_vPos.x), d.Value(run.m_vPos.y);
    d.Value(run.m_ptPos.X), d.Value(run.m_ptPos.Y), d.Value(run.m_dAngle), d.Value(run.m_nLastTime), d.Value(run.m_nCurrent);
    // Only whether a picture is there: the pointer's value would differ between runs of the same
    // build.
    d.Value(run.GetPicture() != nullptr);
}

// Adds one item to the digest and leaves it with the caller. Most parts are added without a label,
// so their order is the only thing that tells them apart.
void State(DIGEST& d, CDI_Base* item, const fs::path& scratch)
{
    d.Value(item->Type());
    CByteArray record;
    item->GetDIData(record);
    // The size is hashed even when it is 0; the data pointer is asked for only when there are
    // bytes behind it.
    d.Value(record.GetSize());
    if (record.GetSize())
        d.Bytes(record.GetData(), size_t(record.GetSize()));
    d.Value(item->lt.x), d.Value(item->lt.y), d.Value(item->br.x), d.Value(item->br.y), d.Value(item->zmin), d.Value(item->zmax);
    d.Value(item->m_vCoord.x), d.Value(item->m_vCoord.y), d.Value(item->IsDrawInvalidate()), d.Value(item->m_bModified);
    d.Text(item->m_strName), d.Text(item->m_strText), d.Value(item->m_nID), d.Value(item->m_bOnScreen), d.Value(item->m_nFlags);
    // Zero-filled, so that the text ends properly even if the item writes nothing into it.
    char info[256] = {};
    item->GetDetailInfo(info);
    d.Text(info);
    const CVec2Temp<double> selected = item->GetSelectedPoint();
    d.Value(selected.x), d.Value(selected.y);
    std::vector<CVec2Temp<double>> points;
    d.Value(item->GetPoints(points));
    d.Vector(points);
    // These casts are separate tests, not an else chain, so an item that is both a CDILines and a
    // CDIPolygon adds both groups of members.
    if (auto* line = dynamic_cast<CDILines*>(item)) {
        d.Vector(line->m_vCoords), d.Vector(line->m_vAltitudes), d.Value(line->m_clrLine.GetValue()), d.Value(line->m_nLineWidth);
        d.Value(line->m_clrPoint.GetValue()), d.Value(line->m_nPointWidth), d.Value(line->m_nOwner), d.Value(line->GetSelected());
        d.Vector(line->m_vBreaks.List()), d.Value(line->m_bOnePixel);
        RunState(d, *line);
        std::vector<CVec3Temp<double>> elevations;
        line->GetElvations(elevations);
        d.Vector(elevations);
    }
    if (auto* polygon = dynamic_cast<CDIPolygon*>(item))
        d.Value(polygon->m_clrFill.GetValue()), d.Value(polygon->m_bFill), d.Value(polygon->m_bVisible);
    if (auto* text = dynamic_cast<CDIText*>(item)) {
        d.Value(text->m_fRotation), d.Value(text->m_fAltitude), d.Value(text->m_nThumbType), d.Value(text->m_nThumbSize);
        d.Value(text->TextSize().Width), d.Value(text->TextSize().Height);
    }
    // The clone belongs to this block and is deleted in it. Its stored record is hashed the same
    // way as the item's, so a member lost in cloning shows up here if the record holds it.
    CDI_Base* clone = item->Clone();
    if (clone) {
        CByteArray copy;
        clone->GetDIData(copy);
        d.Value(copy.GetSize());
        if (copy.GetSize())
            d.Bytes(copy.GetData(), size_t(copy.GetSize()));
        // The answer is hashed, not checked: an unequal clone does not stop the run, it only shows
        // when another build answers differently.
        d.Value((*item) == clone);
        delete clone;
    }
    // One file name serves every item; opening with "wb" truncates what the previous item left.
    const fs::path kml = scratch / "item.kml";
    if (FILE* file = std::fopen(kml.c_str(), "wb")) {
        item->ExportKml(file);
        std::fclose(file);
        // Read back only after fclose, since the written text may sit in the stdio buffer until
        // then.
        std::ifstream in(kml, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        d.Text(bytes.c_str());
    }
}

// The items projected into one 800 x 600 view around the first item, every
// item asked for its screen state and hit at its first screen point, then
// all drawn.
void Projected(DIGEST& d, std::vector<CDI_Base*>& items)
{
    // The view is centred on items[0], so an empty list has no view and leaves the digest as it
    // started.
    if (items.empty())
        return;
    CVec2Temp<double> centre2;
    items[0]->GetBoundCenter(centre2);
    CVec3Temp<double> centre(centre2.x, centre2.y, 9.5);
    CSize size(800, 600);
    // The projection is handed over as two function pointers, longitude first, then latitude.
    double (*pair[2])(double, int) = {&CCoordinate::LongitudeToPixel, &CCoordinate::LatitudeToPixel};
    Gdiplus::Bitmap bitmap(800, 600);
    Gdiplus::Graphics g(&bitmap);
    // Opaque white gives the pixel digest a fixed background.
    g.Clear(Gdiplus::Color(0xffffffff));
    // Each item is projected, measured, hit-tested and drawn before the next one, so where items
    // overlap the later one is painted over the earlier, and the pixel digest depends on list
    // order.
    for (CDI_Base* item : items) {
        item->UpdatePoints(centre, size, pair);
        d.Value(item->m_bOnScreen);
        CRect tracker;
        item->GetTrackerRect(tracker);
        d.Value(tracker.left), d.Value(tracker.top), d.Value(tracker.right), d.Value(tracker.bottom);
        if (auto* line = dynamic_cast<CDILines*>(item)) {
            d.Vector(line->m_vPoints), d.Value(line->m_bOnePixel);
            // A line may have no last draw point; then nothing is added for it.
            if (Gdiplus::PointF* last = line->GetLastDrawPoint())
                d.Value(last->X), d.Value(last->Y);
            // The hit is tried at the first vertex, with its float coordinates cut to whole
            // pixels. The selection is read after IsPicked, so that any change the hit makes to it
            // is in the digest.
            if (!line->m_vPoints.empty()) {
                CPoint at(int(line->m_vPoints[0].X), int(line->m_vPoints[0].Y));
                d.Value(item->IsPicked(at)), d.Value(line->GetSelected());
            }
        }
        item->Draw(&g);
    }
    const QImage& pixels = bitmap.ToQImage();
    // Row by row, because constScanLine gives the start of a single row.
    for (int y = 0; y < pixels.height(); ++y)
        d.Bytes(pixels.constScanLine(y), size_t(pixels.bytesPerLine()));
}

// Takes over the items: they are deleted and the list is cleared before it returns, so callers
// must not use or free them afterwards.
void Report(const char* source, std::vector<CDI_Base*>& items, const fs::path& scratch)
{
    DIGEST state, projected, loaded;
    size_t sizedBefore = 0;
    for (CDI_Base* item : items) {
        // Counted before the projection below, which is where the screen points are asked for; a
        // later count would say nothing about how the items were read.
        if (auto* line = dynamic_cast<CDILines*>(item))
            sizedBefore += line->m_vPoints.empty() ? 0 : 1;
        State(state, item, scratch);
    }
    // Runs after the State loop, so that "state" describes the items as they were read and not as
    // projected.
    Projected(projected, items);
    const fs::path file = scratch / "items.dat";
    std::vector<CDI_Base*> back;
    // The items are saved after they were projected, then read back into a second list that is
    // owned and freed here.
    CDI_Base::DrawItemsSave(file.c_str(), items);
    CDI_Base::DrawItemsLoad(file.c_str(), back);
    for (CDI_Base* item : back)
        State(loaded, item, scratch);
    std::printf("%-26s %7zu items  state %s  projected %s  loaded %s (%zu)  [screen points before projection: %zu]\n",
                source, items.size(), state.Hex().c_str(), projected.Hex().c_str(), loaded.Hex().c_str(), back.size(), sizedBefore);
    // Flushed for each source, so the lines so far are out even if a later source ends the
    // process.
    std::fflush(stdout);
    for (CDI_Base* item : back)
        delete item;
    for (CDI_Base* item : items)
        delete item;
    items.clear();
}

// A layer of the given kind with one text column "NAME", written by GDAL's
// shapefile driver from WKT, in the given spatial reference (EPSG code, 0
// for none).
void WriteShapefile(const fs::path& path, OGRwkbGeometryType kind, int epsg, const std::vector<std::pair<std::string, std::string>>& rows)
{
    // Zero width, height and bands with GDT_Unknown is how GDAL creates a dataset for vector
    // layers.
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReferenceH srs = nullptr;
    // With 0 the layer gets a null reference, so the shapefile has no coordinate system attached.
    if (epsg) {
        srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, epsg);
        // Keeps x as longitude and y as latitude; by the authority's own order EPSG:4326 is
        // latitude first.
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    }
    char** options = CSLSetNameValue(nullptr, "ENCODING", "UTF-8");
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, path.stem().c_str(), srs, kind, options);
    CSLDestroy(options);
    OGRFieldDefnH field = OGR_Fld_Create("NAME", OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    // The layer keeps its own copy of the definition, so this one can go at once.
    OGR_Fld_Destroy(field);
    for (const auto& [name, wkt] : rows) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, 0, name.c_str());
        // The WKT reader moves the pointer it is given past the text it used, so it gets a local
        // pointer, not the row's string.
        char* text = const_cast<char*>(wkt.c_str());
        OGRGeometryH geometry = nullptr;
        OGR_G_CreateFromWkt(&text, nullptr, &geometry);
        // The feature takes ownership of the geometry; OGR_F_Destroy below frees both.
        OGR_F_SetGeometryDirectly(feature, geometry);
        if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
            std::fprintf(stderr, "%s: a feature not written\n", path.c_str());
        OGR_F_Destroy(feature);
    }
    // Closing writes out what the driver still holds, so the file must not be opened for reading
    // before this returns.
    GDALClose(dataset);
    if (srs)
        OSRDestroySpatialReference(srs);
}

// A WKT ring of the given number of points, counting the closing one, around (x, y). It needs at
// least 2, since it divides by vertices - 1; 20 gives 19 distinct corners and the first again.
std::string Ring(double x, double y, int vertices, double radius)
{
    std::string wkt = "(";
    char point[64];
    for (int i = 0; i < vertices; ++i) {
        // Wraps the last index to 0 so that the ring closes with exactly the same text. For 20
        // vertices, i = 19 gives k = 0. Using k = 19 would give an angle just short of a full
        // turn, and with a radius of 900 that moves y by about 0.00000016, which nine decimals
        // show.
        const int k = i % (vertices - 1);
        std::snprintf(point, sizeof point, "%s%.9f %.9f", i ? "," : "", x + radius * std::cos(k * 6.283185307 / (vertices - 1)),
                      y + radius * std::sin(k * 6.283185307 / (vertices - 1)));
        wkt += point;
    }
    return wkt + ")";
}

// Opens the shapefile with the field dialog answered: the first column, or
// no column when useNames is false.
void OpenShp(const char* source, const fs::path& path, bool useNames, const fs::path& scratch)
{
    // Open blocks while its dialog is up, so the answer comes from a timer that fires inside the
    // dialog's own event loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [useNames] {
        // The timer ticks as often as events are processed, also when no dialog is open yet; such
        // ticks do nothing and the next one tries again.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* list = dialog->findChild<QTreeWidget*>("1402");
        // Without a column to choose, a run with useNames falls through to the "3" button, so that
        // the dialog still closes.
        if (useNames && list && list->topLevelItemCount() > 0) {
            list->setCurrentItem(list->topLevelItem(0));
            if (auto* ok = dialog->findChild<QPushButton*>("1"))
                ok->click();
        } else if (auto* none = dialog->findChild<QPushButton*>("3")) {
            none->click();
        }
    });
    // Has to start before Open, which does not return until the dialog is answered.
    answer.start(0);
    CShpFile file;
    const int result = file.Open(path.c_str());
    answer.stop();
    std::printf("%-26s Open %d\n", source, result);
    // Called whatever Open returned; with no items the three digests are those of empty input.
    Report(source, file.items, scratch);
}

// Reads a DXF drawing with "DLC" set as given: what Open and GetDrawItems
// return and the messages shown, then the items' digests.
void OpenDxf(const std::string& source, const fs::path& path, int closeCurves, const fs::path& scratch)
{
    QCryptographicHash messages(QCryptographicHash::Sha256);
    const MessageBoxAnswerer previousAnswerer = SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        const std::string text = request.text.GetString();
        // The extra byte is the string's terminating zero, which keeps messages apart: "ab" and
        // "c" do not hash like "a" and "bc".
        messages.addData(QByteArrayView(text.data(), qsizetype(text.size() + 1)));
        return IDOK;
    });
    CRegFile settings;
    settings.SetBool("DLC", closeCurves);
    // theRegFile is pointed at a local object, so the old pointer must be back before this
    // function returns.
    CRegFile* const previousSettings = theRegFile;
    theRegFile = &settings;
    std::vector<CDI_Base*> items;
    // Stays -1 when Open fails, which tells that case from a drawing with 0 items.
    int count = -1;
    CDXFOle drawing;
    const int opened = drawing.Open(path.c_str(), 0);
    if (opened)
        count = drawing.GetDrawItems(items, 0);
    // Closed while the settings and the message hook are still in place, so messages shown on
    // closing are hashed too.
    drawing.Close();
    theRegFile = previousSettings;
    // The hook refers to the local hash, so it must not outlive this call.
    SetMessageBoxAnswerer(previousAnswerer);
    std::printf("%-26s Open %d  GetDrawItems %d  messages %s\n", source.c_str(), opened, count,
                messages.result().toHex().left(16).constData());
    Report(source.c_str(), items, scratch);
}

// A folder that cannot be opened gives no drawings and no error, because the iterator reports
// through the error code.
void OpenDxfFolder(const fs::path& drawings, const fs::path& scratch)
{
    std::vector<fs::path> paths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(drawings, error))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    // Directory order is unspecified; sorting makes two printouts list the same drawings in the
    // same order.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        // The drawing is read under one name, whatever its own: messages name the file.
        const fs::path copy = scratch / "drawing-read.dxf";
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        for (int closeCurves = 0; closeCurves < 2; ++closeCurves)
            OpenDxf(path.filename().string() + (closeCurves ? " DLC" : ""), copy, closeCurves, scratch);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, which is when Qt picks its platform; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Answers message boxes from the shapefile runs, which would otherwise wait for a user.
    // OpenDxf swaps in its own and puts this one back.
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDOK; });
    GDALAllRegister();
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bench_itemdigest";
    // Deletes whatever the given folder held, and the last step of main deletes the folder itself.
    // It must hold nothing worth keeping, nor contain the folder of DXF drawings.
    fs::remove_all(folder);
    fs::create_directories(folder);

    // The exchange bench's polygons, a twentieth of them.
    {
        // A grid of 500 columns 0.1 apart and 20 rows 0.05 apart. Number 1234 is in column 234,
        // row 2, centred at (93.4, 20.1); a radius of 0.02 keeps neighbours from touching.
        std::vector<std::pair<std::string, std::string>> rows;
        for (long i = 0; i < 10000; ++i)
            rows.emplace_back(std::string("p").append(std::to_string(i)), "POLYGON (" + Ring(70 + (i % 500) * 0.1, 20 + (i / 500) * 0.05, 20, 0.02) + ")");
        WriteShapefile(folder / "bench.shp", wkbPolygon, 0, rows);
        OpenShp("bench polygons", folder / "bench.shp", false, folder);
        OpenShp("bench polygons named", folder / "bench.shp", true, folder);
    }
    // Edge cases.
    WriteShapefile(folder / "points.shp", wkbPoint, 4326, {{"北京", "POINT (116.4 39.9)"}, {"", "POINT (121.5 31.2)"}, {"广州", "POINT (113.3 23.1)"}});
    // The second point has an empty name, between two with names outside ASCII.
    OpenShp("points named", folder / "points.shp", true, folder);
    WriteShapefile(folder / "pointz.shp", wkbPoint25D, 4326, {{"a", "POINT Z (116.4 39.9 55.5)"}, {"b", "POINT Z (100 30 -3)"}});
    OpenShp("pointz", folder / "pointz.shp", false, folder);
    // The first line has two separate parts; the second steps from 179.9 to -179.9, across the 180
    // degree meridian.
    WriteShapefile(folder / "linez.shp", wkbMultiLineString25D, 4326,
                   {{"l1", "MULTILINESTRING Z ((116 40 1,116.1 40.1 2,116.2 40 3),(117 41 4,117.1 41 5))"},
                    {"date", "MULTILINESTRING Z ((179.9 10 1,-179.9 10.1 2,-179.8 10 3))"}});
    OpenShp("polylinez", folder / "linez.shp", true, folder);
    WriteShapefile(folder / "polyz.shp", wkbMultiPolygon25D, 4326,
                   {{"hole", "MULTIPOLYGON Z (((116 40 1,117 40 2,117 41 3,116 41 4,116 40 1),(116.2 40.2 5,116.2 40.8 6,116.8 40.8 7,116.2 40.2 5)),"
                             "((118 40 8,118.5 40 9,118.5 40.5 10,118 40 8)))"}});
    OpenShp("polygonz", folder / "polyz.shp", true, folder);
    WriteShapefile(folder / "lines.shp", wkbLineString, 4326, {{"one", "LINESTRING (116 40,116.5 40.5,117 40)"}, {"two", "LINESTRING (0 0,0.001 0)"}});
    OpenShp("polylines", folder / "lines.shp", true, folder);
    {
        // Coordinates in metres of EPSG:32650: the centres run from (400000, 4400000) to (547000,
        // 4449000), and a radius of 900 fits the 3000 step.
        std::vector<std::pair<std::string, std::string>> rows;
        for (int i = 0; i < 50; ++i)
            rows.emplace_back(std::string("u").append(std::to_string(i)), "POLYGON (" + Ring(400000 + i * 3000.0, 4400000 + i * 1000.0, 12, 900) + ")");
        WriteShapefile(folder / "utm.shp", wkbPolygon, 32650, rows);
        OpenShp("utm polygons", folder / "utm.shp", true, folder);
    }
    // Found from the path this source was compiled under, so the source tree must still be there;
    // a missing folder makes the iterator below throw.
    const fs::path fixtures = fs::path(__FILE__).parent_path() / ".." / ".." / "transfile" / "tests" / "data" / "shp";
    std::vector<fs::path> damaged;
    for (const auto& entry : fs::directory_iterator(fixtures))
        if (entry.path().extension() == ".shp")
            damaged.push_back(entry.path());
    std::sort(damaged.begin(), damaged.end());
    for (const fs::path& path : damaged)
        OpenShp(path.stem().c_str(), path, false, folder);

    // A DXF drawing of polylines, polygons and lines, read back.
    {
        CDXFOle::SetFileOpener(nullptr);
        const fs::path dxf = folder / "drawing.dxf";
        {
            // The writer has its own block, so it is destroyed before the same path is opened for
            // reading.
            CDXFOle drawing;
            drawing.Open(dxf.c_str(), 1);
            for (int i = 0; i < 300; ++i) {
                std::vector<CVec2Temp<double>> points;
                // Contours of 2 to 10 points. For i = 10 there are 3 points, elevation 0, red 10,
                // width 3 and a false last argument.
                for (int v = 0; v < 2 + i % 9; ++v)
                    points.emplace_back(110 + i * 0.01 + v * 0.003, 30 + (v % 3) * 0.002);
                drawing.AddContour(float(i % 5), points, Gdiplus::Color(255, i % 256, 100, 50), float(1 + i % 4), i % 3 == 0);
            }
            drawing.Save();
        }
        CDXFOle drawing;
        std::vector<CDI_Base*> items;
        drawing.Open(dxf.c_str(), 0);
        drawing.GetDrawItems(items, 0);
        Report("dxf drawing", items, folder);
    }
    OpenDxfFolder(fs::path(__FILE__).parent_path() / ".." / ".." / "fuzz" / "corpus" / "fuzz_dxf", folder);
    if (argc > 2)
        OpenDxfFolder(argv[2], folder);

    // Lines whose run state is set, and edited lines.
    {
        // The steps below apply at different strides, so the 20 lines mix them: number 0 gets each
        // of them, while number 5 is enabled, running and stepped but neither stopped nor
        // shortened.
        std::vector<CDI_Base*> items;
        for (int i = 0; i < 20; ++i) {
            std::vector<CVec2Temp<double>> points{{116 + i * 0.1, 40}, {116.2 + i * 0.1, 40.1}, {116.4 + i * 0.1, 40}};
            auto* line = i % 2 ? new CDIPolygon(points, nullptr, "run") : new CDILines(points, nullptr, "run");
            auto& run = line->m_runItem.Edit();
            run.m_bEnable = i % 3 != 0;
            run.m_nMoveMode = i % 3;
            run.m_fSpeed = 500.0f + float(i);
            run.m_bAutoDir = i % 2;
            run.m_ptAlign = CPoint(i, -i);
            // Takes the three starting vertices; the point edits come later, after the run has its
            // lines and times.
            run.SetLines(line->m_vCoords);
            // One time for each of the three starting vertices.
            std::vector<unsigned long> times{1000, 1010, 1030};
            line->SetTimes(times);
            line->Run();
            if (i % 4 == 0)
                line->Stop();
            if (i % 5 == 0)
                line->RunStepMove(2);
            CVec2Temp<double> added(116.5 + i * 0.1, 40.2);
            line->SetCoord(added);
            if (i % 3 == 0)
                line->DeletePoint(1);
            items.push_back(line);
        }
        Report("run and edits", items, folder);
    }
    fs::remove_all(folder);
    return 0;
}
