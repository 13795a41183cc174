// geodex-tables <folder>: writes the plain lookup tables of geodex into the
// folder, computed from the projections they stand for (float32,
// little-endian, no header):
//   bdcd0  200,001 Baidu northings in metres for latitudes -74 to 74, step 0.00074
//   bdcd1  200,001 Baidu northings in metres for latitudes 18 to 54, step 0.00018
//   glcd0  309,602 spherical Mercator northings in metres, one per arc-second
//          of latitude from 0 to 86 degrees and one more
// The Baidu northing is the conformal Mercator northing on the Clarke 1866
// ellipsoid, whose semi-major axis gives the scheme's 111320.7 metres a degree
// of longitude. geodex doubles the Baidu values when it loads them (level-19
// pixels are half metres).

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double CLARKE_A = 6378206.4;
constexpr double CLARKE_B = 6356583.8;
constexpr double WGS84_A = 6378137.0;

double ClarkeNorthing(double latDeg)
{
    static const double e = std::sqrt(1 - (CLARKE_B * CLARKE_B) / (CLARKE_A * CLARKE_A));
    const double phi = latDeg * DEG_TO_RAD;
    const double es = e * std::sin(phi);
    return CLARKE_A * (std::log(std::tan(M_PI / 4 + phi / 2)) - e / 2 * std::log((1 + es) / (1 - es)));
}

double SphericalNorthing(double latDeg)
{
    return WGS84_A * std::log(std::tan(M_PI / 4 + latDeg * DEG_TO_RAD / 2));
}

bool Write(const std::string& path, const std::vector<float>& values)
{
    static_assert(std::endian::native == std::endian::little, "the tables are little-endian");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "geodex-tables: cannot create %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(values.data(), sizeof(float), values.size(), f) == values.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "geodex-tables: cannot write %s\n", path.c_str());
        std::remove(path.c_str());
        return false;
    }
    return true;
}

std::vector<float> Sample(double (*f)(double), double base, int steps, double step)
{
    std::vector<float> v(size_t(steps) + 1);
    for (int i = 0; i <= steps; ++i)
        v[size_t(i)] = float(f(base + i * step));
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: geodex-tables <folder>\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const bool ok = Write(folder + "bdcd0", Sample(ClarkeNorthing, -74, 200000, 0.00074))
                    && Write(folder + "bdcd1", Sample(ClarkeNorthing, 18, 200000, 0.00018))
                    && Write(folder + "glcd0", Sample(SphericalNorthing, 0, 309601, 1.0 / 3600));
    return ok ? 0 : 1;
}
