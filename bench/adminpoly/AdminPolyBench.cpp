// The boundary library's import of the Natural Earth folder (240 countries,
// 4556 divisions) into its six level databases, beside ogr2ogr loading the
// same features from two shapefiles into one SQLite file; then the median
// time to list a country's divisions and to make the line items of its rings.
//
//   bench_adminpoly [runs]

#include "app/panels/AdminPolyAdo.h"
#include "app/panels/AdminPolyImport.h"

#include "planview/DILines.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes the times by value, so the sort leaves the caller's vector in run order. With an even
// count it returns the upper of the two middle values: four times give index 2, the third
// smallest. An empty vector gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// True only when the program started, ended by itself within 120 seconds and returned 0. Its
// normal output is discarded, while its error text goes to the bench's own stderr.
bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 and is raised to 1, so at least one import runs and
    // `last` is always set below.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The process id keeps two benches running at once out of each other's folders.
    const fs::path scratch = fs::temp_directory_path() / ("bench_adminpoly_" + std::to_string(::getpid()));
    fs::create_directories(scratch);

    // The two shapefiles of ogr2ogr (not timed).
    const QString countries = QString::fromStdString((scratch / "countries.shp").string());
    const QString divisions = QString::fromStdString((scratch / "divisions.shp").string());
    // Written once before the loop, so every timed run reads the same input.
    if (!Run("ogr2ogr", {"-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", countries, WORLD_MAP_GPKG, "countries"}) ||
        !Run("ogr2ogr", {"-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", divisions, WORLD_MAP_GPKG, "states_provinces"})) {
        std::fprintf(stderr, "bench_adminpoly: ogr2ogr could not write the shapefiles\n");
        return 1;
    }

    std::vector<double> ours, gdal;
    int records = 0;
    std::string last;
    for (int run = 0; run < runs; ++run) {
        // A new folder for each run, so no import meets the databases of an earlier one.
        const std::string program = (scratch / ("program" + std::to_string(run))).string() + "/";
        const Clock::time_point start = Clock::now();
        {
            // The inner block destroys the job before the clock is read, so the work of its
            // destructor counts as import time.
            CAdminPolyImport job(program.c_str());
            if (!job.Run(WORLD_BOUNDARY_WORK)) {
                std::fprintf(stderr, "bench_adminpoly: the import failed\n");
                return 1;
            }
            records = job.m_nRecords;
        }
        ours.push_back(SecondsSince(start));
        last = program;

        const QString out = QString::fromStdString((scratch / ("ogr" + std::to_string(run) + ".sqlite")).string());
        const Clock::time_point ogrStart = Clock::now();
        // The first call creates the file and the second adds the divisions to it through
        // `-update`, so the order matters. The time includes starting both processes.
        if (!Run("ogr2ogr", {"-f", "SQLite", out, countries}) ||
            !Run("ogr2ogr", {"-f", "SQLite", "-update", out, divisions})) {
            std::fprintf(stderr, "bench_adminpoly: ogr2ogr -f SQLite failed\n");
            return 1;
        }
        gdal.push_back(SecondsSince(ogrStart));
    }
    const double a = Median(ours), b = Median(gdal);
    std::printf("import of %d records into six databases: median %.3f s over %d runs\n", records, a, runs);
    std::printf("ogr2ogr -f SQLite of the same features from two shapefiles: median %.3f s\n", b);
    // For example, 3.0 s against 2.0 s prints 1.50x.
    std::printf("ratio: %.2fx (goal: at most 1.5x)\n", b > 0 ? a / b : 0.0);

    // Listing and drawing, over every country of the last import.
    CAdminPolyAdo level0, level1;
    if (level0.OpenLevelDatabase(0, last.c_str()) != 1 || level1.OpenLevelDatabase(1, last.c_str()) != 1)
        return 1;
    std::vector<int> ids;
    // The ids are collected first because the loop below selects on `level0` again, which would
    // disturb a walk still in progress.
    for (level0.Select("SELECT id FROM ap"); !level0.IsEOF(); level0.MoveNext())
        ids.push_back(int(level0.GetLong("id")));
    std::vector<double> listing, drawing;
    size_t lines = 0, listed = 0;
    for (int id : ids) {
        Clock::time_point t = Clock::now();
        // Reading each name puts the fetch of the text into the time; `listed` counts the names
        // that are not empty.
        for (level1.Select("SELECT name,id FROM ap WHERE parent=%d ORDER BY name ", id); !level1.IsEOF(); level1.MoveNext())
            listed += level1.GetString("name").GetLength() > 0;
        listing.push_back(SecondsSince(t));

        t = Clock::now();
        // Stays empty when the query finds no country, which then adds no line items.
        ADMIN_RINGS rings;
        if (level0.Select("SELECT * FROM ap WHERE id=%d", id))
            level0.GetPolygon(rings);
        std::vector<std::unique_ptr<CDILines>> items;
        for (size_t k = 0; k < rings.size(); ++k) {
            std::vector<CVec2Temp<double>> vertices;
            for (const Gdiplus::PointF& p : rings[k])
                vertices.emplace_back(p.X, p.Y);
            items.push_back(std::make_unique<CDILines>(vertices, nullptr, "ring"));
        }
        // Taken while `items` is still alive, so freeing the line items is not in the figure.
        drawing.push_back(SecondsSince(t));
        lines += items.size();
    }
    std::printf("listing a country's divisions: median %.3f ms over %zu countries (%zu divisions)\n",
                Median(listing) * 1000, ids.size(), listed);
    std::printf("reading a country's rings into line items: median %.3f ms (%zu line items in all)\n",
                Median(drawing) * 1000, lines);

    std::error_code ec;
    // The error code form does not throw, so a failed clean-up leaves the result of the bench as
    // it is.
    fs::remove_all(scratch, ec);
    return 0;
}
