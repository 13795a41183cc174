// bench_exchange [scale] [folder] [shp|dxf|3ds]: the exchange formats beside their peers,
// each pair in the same process on the same data (scale 1 by default; 0.1
// makes every count a tenth):
//   shp  200,000 polygons of 20 vertices, written by GDAL's shapefile
//        driver; CShpFileWAP::Open (the parsing) and CShpFile::Open (with its
//        items) beside GDAL reading every geometry;
//   dxf  100,000 polylines of 50 vertices written through CDXFOle beside
//        `ogr2ogr -f DXF` from a GeoPackage of the same lines, then read back
//        by GetDrawItems beside GDAL's DXF driver reading every feature;
//   3ds  CFile3ds::Save of a 1,500 x 1,500 grid at a flat height beside
//        lib3ds writing the same objects, vertices, faces and texture
//        coordinates.

#include "app/shell/HeapPages.h"
#include "transfile/DXFOle.h"
#include "transfile/File3ds.h"
#include "transfile/ShpFile.h"
#include "transfile/ShpFileWAP.h"

#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "planview/DI_Base.h"

#include <gdal.h>
#include <ogr_api.h>

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include <malloc.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Set once at the start of main and read by Seconds, which marks the heap again only if the first
// marking succeeded.
bool hugePages = false;

// Every figure starts from a heap that holds no free memory of an earlier
// step: memory a reader keeps is then new to the process for each of them.
// The trim gives back the program's stretch of huge pages too: it is marked
// again, as the program has it.
double Seconds(const std::function<void()>& work)
{
    malloc_trim(0);
    if (hugePages)
        CHeapPages::UseHugePages();
    // Started after the trim and the marking, so neither counts towards the figure.
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Page faults since the last call: first touches of memory the process was
// just given, or of a mapped file. Where they are dear they explain most of
// a reader's time, and unlike the seconds they do not depend on the load.
long PageFaults()
{
    // The total at the last call. If the process stands at 500 faults and later at 800, the calls
    // return 500 and then 300. The first call thus covers everything since the start, so callers
    // make one call and ignore its result before the stretch they want to count.
    static long before = 0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long pages = usage.ru_minflt + usage.ru_majflt - before;
    before += pages;
    return pages;
}

// Prints one comparison; a ratio below 1 means the first time is the shorter. A peer time of zero
// gives ratio 0 instead of a division by zero.
void Row(const char* what, double ours, const char* peerName, double peer)
{
    std::printf("%-34s %8.3f s   %-28s %8.3f s   ratio %.2f\n", what, ours, peerName, peer, peer > 0 ? ours / peer : 0);
    // Shows each row as soon as it is known, even when the output goes to a pipe or a file.
    std::fflush(stdout);
}

// The floor under a reader that keeps what it reads: the same blocks
// allocated and written once, with nothing read. Where the first touch of a
// page is dear (a virtual machine short of memory) it is most of the time.
double TouchBlocks(const std::vector<size_t>& sizes)
{
    std::vector<char*> blocks(sizes.size());
    const double seconds = Seconds([&] {
        for (size_t i = 0; i < sizes.size(); ++i) {
            // At least one byte is asked for, because malloc(0) may return null; the memset still
            // writes just the size given.
            blocks[i] = static_cast<char*>(std::malloc(std::max<size_t>(sizes[i], 1)));
            std::memset(blocks[i], int(i & 0x7f), sizes[i]);
        }
    });
    // Freed after the clock has stopped, so the floor holds allocation and first writing only.
    for (char* block : blocks)
        std::free(block);
    return seconds;
}

// The blocks a drawing item holds: itself and its vertex arrays.
void ItemBlocks(CDI_Base* item, std::vector<size_t>& sizes)
{
    // Items of other classes fail the cast and add nothing, so the floor made from these sizes
    // covers lines and polygons only.
    if (auto* line = dynamic_cast<CDILines*>(item)) {
        sizes.push_back(item->Type() == DI_POLYGON ? sizeof(CDIPolygon) : sizeof(CDILines));
        // Capacity and not size, since the spare room at the end of a vector was allocated as
        // well. Empty arrays own no block and are skipped.
        for (size_t bytes : {line->m_vCoords.capacity() * sizeof(line->m_vCoords[0]),
                             line->m_vAltitudes.capacity() * sizeof(float),
                             line->m_vPoints.capacity() * sizeof(Gdiplus::PointF)})
            if (bytes)
                sizes.push_back(bytes);
    }
}

// A regular polygon as WKT text. vertices includes the closing point, so 20 gives 19 distinct
// corners.
std::string Ring(double x, double y, int vertices, double radius)
{
    std::string wkt = "POLYGON ((";
    char point[64];
    for (int i = 0; i <= vertices - 1; ++i) {
        // The last point wraps to corner 0: for 20 vertices, i = 19 gives k = 0. It is therefore
        // printed with the same digits as the first, and the ring closes exactly.
        const int k = i % (vertices - 1);
        std::snprintf(point, sizeof point, "%s%.9f %.9f", i ? "," : "", x + radius * std::cos(k * 6.283185307 / (vertices - 1)),
                      y + radius * std::sin(k * 6.283185307 / (vertices - 1)));
        wkt += point;
    }
    return wkt + "))";
}

void WriteShapefile(const std::string& path, long count)
{
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "polygons", nullptr, wkbPolygon, nullptr);
    OGRFieldDefnH field = OGR_Fld_Create("Name_engli", OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    // The layer keeps its own copy of the definition, so this one is destroyed here.
    OGR_Fld_Destroy(field);
    for (long i = 0; i < count; ++i) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        char name[32];
        std::snprintf(name, sizeof name, "p%ld", i);
        OGR_F_SetFieldString(feature, 0, name);
        // Centres lie on a grid of 500 a row, 0.1 degrees apart, with rows 0.05 apart; a radius of
        // 0.02 keeps the polygons from touching. Polygon 1234 is column 234 of row 2, centred at
        // (93.4, 20.1).
        const std::string wkt = Ring(70 + (i % 500) * 0.1, 20 + (i / 500) * 0.05, 20, 0.02);
        // The parser moves this pointer along the text as it reads, so it gets a variable of its
        // own.
        char* text = const_cast<char*>(wkt.c_str());
        OGRGeometryH geometry = nullptr;
        OGR_G_CreateFromWkt(&text, nullptr, &geometry);
        // The feature takes over the geometry here and destroys it with itself; freeing it
        // separately would free it twice.
        OGR_F_SetGeometryDirectly(feature, geometry);
        if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
            std::fprintf(stderr, "shapefile: feature %ld not written\n", i);
        OGR_F_Destroy(feature);
    }
    // Closing writes out what the driver still holds, so the file is complete only after this.
    GDALClose(dataset);
}

// Reads every feature of every layer and counts points, which makes GDAL really decode the
// geometries and gives a figure to check against. A file that does not open yields 0.
long GdalReadAll(const std::string& path, const char* driver)
{
    // A null-ended list that limits GDAL to the one named driver, so no other is tried.
    const char* const drivers[] = {driver, nullptr};
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, drivers, nullptr, nullptr);
    long points = 0;
    for (int l = 0; dataset && l < GDALDatasetGetLayerCount(dataset); ++l) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset, l);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature)) {
                // A polygon's points are in its rings, of which only the first is counted; a line
                // string has no parts and is counted directly.
                if (OGR_G_GetGeometryCount(geometry) > 0)
                    points += OGR_G_GetPointCount(OGR_G_GetGeometryRef(geometry, 0));
                else
                    points += OGR_G_GetPointCount(geometry);
            }
            // The feature belongs to the caller, while the geometry reference is only borrowed
            // from it and ends here too.
            OGR_F_Destroy(feature);
        }
    }
    if (dataset)
        GDALClose(dataset);
    return points;
}

void BenchShp(const std::string& folder, double scale)
{
    const long count = long(200000 * scale);
    const std::string path = folder + "/bench.shp";
    // Writing the test file is not a result, so the time is thrown away.
    Seconds([&] { WriteShapefile(path, count); });
    long gdalPoints = 0;
    // Drops the faults of the writing, so that the next call counts GDAL's reading alone.
    PageFaults();
    const double gdal = Seconds([&] { gdalPoints = GdalReadAll(path, "ESRI Shapefile"); });
    const long gdalPages = PageFaults();
    size_t records = 0;
    std::vector<size_t> recordBlocks;
    const double parse = Seconds([&] {
        // Declared inside the timed work, so destroying the records is part of the figure.
        CShpFileWAP file;
        file.Open((folder + "/bench.").c_str(), 0);
        records = file.records.size();
    });
    const long parsePages = PageFaults();
    {
        // A second, untimed read, only to note the size of each block the records hold: the record
        // array, the attributes, the parts and the points of each ring.
        CShpFileWAP file;
        file.Open((folder + "/bench.").c_str(), 0);
        recordBlocks.push_back(file.records.capacity() * sizeof(CShpFileWAP::SHP_RECORD));
        for (const auto& record : file.records) {
            if (record.attributes.capacity())
                recordBlocks.push_back(record.attributes.capacity() * sizeof(CString));
            if (record.parts.capacity())
                recordBlocks.push_back(record.parts.capacity() * sizeof(record.parts[0]));
            for (const auto& ring : record.parts)
                recordBlocks.push_back(ring.capacity() * sizeof(Gdiplus::PointF));
        }
    }
    const double parseFloor = TouchBlocks(recordBlocks);
    size_t items = 0;
    // A modal dialog during CShpFile::Open would stop the run. With an interval of 0 the timer
    // also fires in the dialog's own event loop, where it clicks the button named "3"; with no
    // dialog open it does nothing.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            if (auto* none = dialog->findChild<QPushButton*>("3"))
                none->click();
    });
    answer.start(0);
    std::vector<size_t> itemBlocks;
    // Discards the faults of the untimed read and of TouchBlocks.
    PageFaults();
    const double open = Seconds([&] {
        CShpFile file;
        file.Open(path.c_str());
        items = file.items.size();
        // The sizes must be taken while the items live, so this pass runs before the one that
        // deletes them.
        for (CDI_Base* item : file.items)
            ItemBlocks(item, itemBlocks);
        // The items are plain pointers that the caller deletes; the same holds after the
        // untimed-freeing run below.
        for (CDI_Base* item : file.items)
            delete item;
    });
    const long openPages = PageFaults();
    // The two reads alone: what they keep is freed after the clock stops
    // (above, the freeing and the counting of the blocks are timed too).
    double parseAlone = 0, openAlone = 0;
    {
        // Declared outside the timed work, so its destructor runs after the clock has stopped.
        CShpFileWAP file;
        parseAlone = Seconds([&] { file.Open((folder + "/bench.").c_str(), 0); });
    }
    {
        CShpFile file;
        openAlone = Seconds([&] { file.Open(path.c_str()); });
        for (CDI_Base* item : file.items)
            delete item;
    }
    // Only after the last Open, as each of them may need a dialog answered.
    answer.stop();
    const double openFloor = TouchBlocks(itemBlocks);
    std::printf("shp: %ld polygons, %ld vertices read by GDAL, %zu records, %zu items\n", count, gdalPoints, records, items);
    std::printf("shp: bytes of CDI_Base %zu, CDILines %zu, CDIPolygon %zu, CDIText %zu; page faults: GDAL %ld, "
                "CShpFileWAP::Open %ld, CShpFile::Open %ld\n",
                sizeof(CDI_Base), sizeof(CDILines), sizeof(CDIPolygon), sizeof(CDIText), gdalPages, parsePages, openPages);
    Row("CShpFileWAP::Open + freeing", parse, "GDAL shapefile driver", gdal);
    Row("  its records' blocks alone", parseFloor, "GDAL shapefile driver", gdal);
    Row("CShpFile::Open + freeing", open, "GDAL shapefile driver", gdal);
    Row("  its items' blocks alone", openFloor, "GDAL shapefile driver", gdal);
    Row("CShpFileWAP::Open (freeing untimed)", parseAlone, "GDAL shapefile driver", gdal);
    Row("CShpFile::Open (freeing untimed)", openAlone, "GDAL shapefile driver", gdal);
}

void BenchDxf(const std::string& folder, double scale)
{
    const long count = long(100000 * scale);
    const int vertices = 50;
    const auto lineAt = [&](long i, std::vector<CVec2Temp<double>>& points) {
        points.clear();
        for (int v = 0; v < vertices; ++v)
            points.emplace_back(70 + (i % 1000) * 0.05 + v * 0.001, 20 + (i / 1000) * 0.05 + (v % 2) * 0.001);
    };
    // The same lines as a GeoPackage, for ogr2ogr.
    const std::string gpkg = folder + "/lines.gpkg";
    {
        GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GPKG"), gpkg.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, "lines", nullptr, wkbLineString, nullptr);
        // One transaction round all the inserts spares a commit for each feature.
        if (OGR_L_StartTransaction(layer) != OGRERR_NONE)
            std::fprintf(stderr, "gpkg: no transaction\n");
        std::vector<CVec2Temp<double>> points;
        for (long i = 0; i < count; ++i) {
            lineAt(i, points);
            OGRGeometryH geometry = OGR_G_CreateGeometry(wkbLineString);
            for (const auto& p : points)
                OGR_G_AddPoint_2D(geometry, p.x, p.y);
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetGeometryDirectly(feature, geometry);
            if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
                std::fprintf(stderr, "gpkg: feature %ld not written\n", i);
            OGR_F_Destroy(feature);
        }
        if (OGR_L_CommitTransaction(layer) != OGRERR_NONE)
            std::fprintf(stderr, "gpkg: not committed\n");
        // The GeoPackage has to be closed before ogr2ogr opens it from another process.
        GDALClose(dataset);
    }
    const std::string ours = folder + "/ours.dxf", theirs = folder + "/ogr.dxf";
    // Results of an earlier run must not be there when the writers start; removing a file that
    // does not exist is no error.
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    CDXFOle::SetFileOpener(nullptr);
    // Covers making the points, adding the contours, saving and destroying the drawing.
    const double write = Seconds([&] {
        CDXFOle drawing;
        drawing.Open(ours.c_str(), 1);
        std::vector<CVec2Temp<double>> points;
        for (long i = 0; i < count; ++i) {
            lineAt(i, points);
            drawing.AddContour(0, points, Gdiplus::Color(255, 255, 0, 0), 1, 1);
        }
        drawing.Save();
    });
    // This figure includes starting the process and reading the GeoPackage, so it is more than the
    // bare DXF writing.
    const double ogr = Seconds([&] {
        QProcess::execute("ogr2ogr", {"-f", "DXF", QString::fromStdString(theirs), QString::fromStdString(gpkg)});
    });
    size_t items = 0;
    std::vector<size_t> itemBlocks;
    // Covers opening, building the items, noting their blocks and deleting them.
    const double read = Seconds([&] {
        CDXFOle drawing;
        std::vector<CDI_Base*> list;
        drawing.Open(ours.c_str(), 0);
        drawing.GetDrawItems(list, 0);
        items = list.size();
        for (CDI_Base* item : list)
            ItemBlocks(item, itemBlocks);
        for (CDI_Base* item : list)
            delete item;
    });
    const double readFloor = TouchBlocks(itemBlocks);
    long gdalPoints = 0;
    // GDAL reads the drawing written by CDXFOle, not the one by ogr2ogr, so both readers work on
    // the same file.
    const double gdal = Seconds([&] { gdalPoints = GdalReadAll(ours, "DXF"); });
    std::printf("dxf: %ld polylines of %d vertices; %zu items read, %ld vertices read by GDAL\n", count, vertices, items,
                gdalPoints);
    // The written drawing's bytes, to compare one version of the writer with another.
    QFile written(QString::fromStdString(ours));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (written.open(QIODevice::ReadOnly) && hash.addData(&written))
        std::printf("dxf written: %lld bytes, sha256 %s\n", written.size(), hash.result().toHex().constData());
    Row("CDXFOle write", write, "ogr2ogr -f DXF (process)", ogr);
    Row("CDXFOle::GetDrawItems", read, "GDAL DXF driver", gdal);
    Row("  its items' blocks alone", readFloor, "GDAL DXF driver", gdal);
}

// Builds the whole scene in memory, saves it and frees it, all of which the caller times. rows
// counts lines of vertices, columns counts cells across, and per is the most cells one mesh may
// have in a row.
void BenchLib3ds(const std::string& path, int rows, int columns, int per)
{
    Lib3dsFile* file = lib3ds_file_new();
    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, "mervmaterial");
    std::strcpy(material->texture1_map.name, "area.jpg");
    lib3ds_file_insert_material(file, material);
    for (int k = 0, first = 0; first < columns; ++k, first += per) {
        // Ten columns at four an object give 4, 4 and 2 cells, so 5, 5 and 3 vertices across.
        // Neighbouring meshes repeat the vertices of their common edge and leave no gap.
        const int cells = std::min(first + per, columns) - first, n = cells + 1;
        Lib3dsMesh* mesh = lib3ds_mesh_new(("ggobj" + std::to_string(k)).c_str());
        lib3ds_mesh_new_point_list(mesh, Lib3dsDword(rows * n));
        lib3ds_mesh_new_texel_list(mesh, Lib3dsDword(rows * n));
        // Two triangles a cell, and one row of cells fewer than rows of vertices.
        lib3ds_mesh_new_face_list(mesh, Lib3dsDword(2 * cells * (rows - 1)));
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < n; ++j) {
                // Vertices run row by row within the mesh, and the faces below count on that
                // order.
                const int v = r * n + j;
                mesh->pointL[v].pos[0] = float(first + j);
                mesh->pointL[v].pos[1] = float(r);
                mesh->pointL[v].pos[2] = 0.5f;
                mesh->texelL[v][0] = float(first + j) / columns;
                mesh->texelL[v][1] = -float(r) / rows;
            }
        int f = 0;
        for (int r = 0; r < rows - 1; ++r)
            for (int j = 0; j < cells; ++j) {
                const int a = r * n + j, b = (r + 1) * n + j;
                // With n = 5 the first cell has a = 0 and b = 5 and gives the faces 0 5 1 and 1 5
                // 6, which share the diagonal from 1 to 5.
                const int faces[2][3] = {{a, b, a + 1}, {a + 1, b, b + 1}};
                for (const auto& face : faces) {
                    // Faces refer to their material by name, so this has to equal the name
                    // inserted above.
                    std::strcpy(mesh->faceL[f].material, "mervmaterial");
                    // The format keeps vertex numbers in 16 bits, so rows * n may not exceed 65536
                    // for one mesh; with 1500 rows that allows 43 vertices across.
                    for (int c = 0; c < 3; ++c)
                        mesh->faceL[f].points[c] = Lib3dsWord(face[c]);
                    ++f;
                }
            }
        // From here the mesh belongs to the file, and lib3ds_file_free releases it along with the
        // material.
        lib3ds_file_insert_mesh(file, mesh);
    }
    lib3ds_file_save(file, path.c_str());
    lib3ds_file_free(file);
}

void Bench3ds(const std::string& folder, double scale)
{
    // The grid is square, so its side grows with the root of the scale: 0.1 gives 474 samples a
    // side, and 474 * 474 = 224,676 is about a tenth of 2,250,000. At least 2 are kept so that
    // there is a cell to draw.
    const long samples = std::max(2L, long(1500 * std::sqrt(scale)));
    CRegFile reg;
    // The global points at a local object, so it is set back to null before this function returns.
    theRegFile = &reg;
    reg.SetLong("DEM_SAMPLE", samples);
    reg.SetPointF("DEM_FACTOR", Gdiplus::PointF(1, 500));
    reg.SetBool("Exp3dsPlain", 1);
    // The factor and the small addend put the width a hair above a whole number of steps, so
    // rounding cannot leave it just below.
    const double width = samples * 0.00083333335 * 1.0000001 + 1e-9;
    const CFile3ds::GRID grid = CFile3ds::Layout(width, width, samples, 1);
    CFile3ds file;
    const double ours = Seconds([&] {
        // The corners are the north-west and the south-east one: longitude grows by width while
        // latitude falls by it.
        file.Save((folder + "/ours.3ds").c_str(), CVec2Temp<double>(100, 40), CVec2Temp<double>(100 + width, 40 - width));
    });
    // Takes rows, columns and columns an object from the Layout result, so that lib3ds builds the
    // same division into meshes.
    const double lib3ds = Seconds([&] { BenchLib3ds(folder + "/lib3ds.3ds", grid.rows, grid.columns, grid.perObject); });
    theRegFile = nullptr;
    std::printf("3ds: %d x %d grid, %d columns an object\n", grid.columns, grid.rows, grid.perObject);
    Row("CFile3ds::Save", ours, "lib3ds_file_save", lib3ds);
}

} // namespace

int main(int argc, char** argv)
{
    // The heap as the program has it (KELVAR_SMALL_PAGES=1: as glibc has it).
    hugePages = std::getenv("KELVAR_SMALL_PAGES") ? false : CHeapPages::UseHugePages();
    std::printf("heap: %s pages\n", hugePages ? "2 MiB (transparent huge)" : "4 KiB");
    // Has to be set before QApplication is made, which picks its platform then; the bench can so
    // run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const std::string folder = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "bench_exchange").string();
    std::filesystem::create_directories(folder);
    // Drivers can be found by name only after this.
    GDALAllRegister();
    // Without a third argument all three benches run, one after the other in this process.
    const std::string only = argc > 3 ? argv[3] : "";
    if (only.empty() || only == "shp")
        BenchShp(folder, scale);
    if (only.empty() || only == "dxf")
        BenchDxf(folder, scale);
    if (only.empty() || only == "3ds")
        Bench3ds(folder, scale);
    std::filesystem::remove_all(folder);
    return 0;
}
