// bench_drawitemdb [items] [folder]: builds an item database of random small
// bounds (1,000,000 by default) and times the box query of a screen at zoom
// 12 through CDrawItemDB (spatial index) and as the plain SQL on the table,
// on the same boxes, checking that both give the same ids.

#include "planview/DrawItemDB.h"

#include "basekit/Trace.h"
#include "opt/Option.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using V2 = CVec2Temp<double>;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

std::vector<UINT> PlainQuery(CAdo& db, V2 lt, V2 br, float zoom)
{
    std::vector<UINT> ids;
    db.Select("SELECT id FROM data WHERE (%f BETWEEN zmin AND zmax) AND NOT (ltx >= %f OR brx <= %f OR bry >= %f OR "
              "lty <= %f)",
              zoom, br.x, lt.x, lt.y, br.y);
    for (; !db.IsEOF(); db.MoveNext())
        ids.push_back(UINT(db.GetLong("id")));
    db.CloseRecordset();
    return ids;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::filesystem::path folder =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "bench_drawitemdb";
    std::filesystem::create_directories(folder);
    setenv("KELVAR_HOME", folder.c_str(), 1);
    QCoreApplication app(argc, argv);
    LogToStderr(false);

    COption option;
    option.m_strCachePath = (folder.string() + "/").c_str();
    option.m_strTempPath = option.m_strCachePath + "temp/";
    theOption = &option;
    std::filesystem::remove(folder / CDrawItemDB::FILE_NAME);

    CDrawItemDB db;
    if (!db.Open() || !db.IsIndexed()) {
        std::fprintf(stderr, "cannot open the database with its index in %s\n", folder.c_str());
        return 1;
    }

    std::mt19937 random(12);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-85, 85), size(0.0005, 0.02);
    std::uniform_int_distribution<int> low(2, 16), span(2, 6);
    const std::vector<BYTE> record(48, 0x5a);
    const Clock::time_point built0 = Clock::now();
    db.ExecuteSQL("BEGIN");
    for (long i = 0; i < count; ++i) {
        const double x = lon(random), y = lat(random);
        const float zmin = float(low(random));
        const std::vector<CAdoValue> row = {"item", 40021, x, y, x + size(random), y - size(random), zmin,
                                            zmin + float(span(random)), CAdoValue(record)};
        db.ExecuteSQLParams("INSERT INTO data(name, type, ltx, lty, brx, bry, zmin, zmax, data)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            row);
    }
    db.ExecuteSQL("COMMIT");
    std::printf("items: %lu, built in %.0f ms\n", db.GetRecordCount(), Ms(Clock::now() - built0));

    // A 1920 x 1080 screen at zoom 12: n pixels are n * 360 / (256 << 12) degrees.
    const double degreesPerPixel = 360.0 / double(256 << 12);
    const double width = 1920 * degreesPerPixel, height = 1080 * degreesPerPixel;
    std::uniform_real_distribution<double> centreLon(-170, 170), centreLat(-60, 60);
    std::vector<double> indexed, plain;
    size_t found = 0;
    for (int run = 0; run < 40; ++run) {
        const double x = centreLon(random), y = centreLat(random);
        V2 lt(x - width / 2, y + height / 2), br(x + width / 2, y - height / 2);
        CUIntArray ids;
        Clock::time_point t0 = Clock::now();
        db.Query(ids, lt, br, 12.0f);
        indexed.push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        const std::vector<UINT> expected = PlainQuery(db, lt, br, 12.0f);
        plain.push_back(Ms(Clock::now() - t0));
        if (size_t(ids.GetSize()) != expected.size() ||
            !std::equal(expected.begin(), expected.end(), ids.GetData())) {
            std::fprintf(stderr, "run %d: the indexed query and the plain SQL differ\n", run);
            return 1;
        }
        found += expected.size();
    }
    const double fast = Median(indexed), slow = Median(plain);
    std::printf("screen box at zoom 12 (%.3f x %.3f degrees), %zu ids found in 40 boxes\n", width, height, found);
    std::printf("indexed query: %.3f ms (median of 40)\n", fast);
    std::printf("plain SQL:     %.3f ms (median of 40)\n", slow);
    std::printf("speed-up:      %.0f x\n", slow / fast);
    db.CloseAdo();
    theOption = nullptr;
    return 0;
}
