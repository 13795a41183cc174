/*
 * Loads lookup tables on first use, shares them between threads and projects latitudes with one of
 * them. The public loaders and GetCoordinateGlobalMapper all go through LoadTable, which publishes
 * each table in an atomic slot; the manager owns the tables until its destructor frees them.
 */
#include "geodex/CoordMgr.h"

#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "geodex/Schemes.h"

#include <cstdlib>
#include <cstring>

CCoordMgr* theCoordMgr = nullptr;

CVec3Temp<double> CITY3D_ITEM::GetDefaultCenter(int firstSource) const
{
    // A centre at level 8 is divided by 2^(10 - 8) = 4, so tile 100 becomes 25; at level 10 it
    // stays as it is.
    const int l = firstSource ? level : level2;
    const double scale = std::ldexp(1.0, 10 - l);
    if (firstSource)
        return {x / scale, y / scale, double(l)};
    return {x2 / scale, y2 / scale, double(l)};
}

CCoordMgr::CCoordMgr() = default;

CCoordMgr::~CCoordMgr()
{
    std::free(m_pBaidu0.exchange(nullptr));
    std::free(m_pBaidu1.exchange(nullptr));
    std::free(m_pGlobalMapper.exchange(nullptr));
    AfxTraceTime("3dcity exit");
}

float* CCoordMgr::LoadTable(std::atomic<float*>& slot, const char* name, size_t count, bool doubled)
{
    // Loaded tables are read without the lock; only the first load is serialised.
    if (float* table = slot.load(std::memory_order_acquire))
        return table;
    CSingleLock lock(&m_cs, TRUE);
    // Another thread may have stored the table while this one waited for the lock.
    if (float* table = slot.load(std::memory_order_acquire))
        return table;
    if (!LoadCryptData)
        return nullptr;
    size_t length = 0;
    void* data = LoadCryptData(name, &length);
    if (!data)
        return nullptr;
    // The lookups read up to the last entry: a shorter file is no table.
    if (length < count * sizeof(float)) {
        AfxTraceTime("coordinate table %s too short: %zu bytes", name, length);
        std::free(data);
        return nullptr;
    }
    float* table = static_cast<float*>(data);
    if (doubled)
        for (size_t i = 0; i < count; ++i)
            table[i] *= 2;
    // Stored only after the doubling, so a reader without the lock cannot meet half-doubled
    // values.
    slot.store(table, std::memory_order_release);
    return table;
}

float* CCoordMgr::LoadCoordMap0() { return LoadTable(m_pBaidu0, "bdcd0", BAIDU_TABLE_SIZE, true); }

float* CCoordMgr::LoadCoordMap1() { return LoadTable(m_pBaidu1, "bdcd1", BAIDU_TABLE_SIZE, true); }

int CCoordMgr::GetCoordinateGlobalMapper(double& x, double& y)
{
    const float a = float(std::fabs(y));
    // Written as a negated range so that NaN is turned away too.
    if (!(a >= 0 && a <= 86))
        return 0;
    const float* t = LoadTable(m_pGlobalMapper, "glcd0", GLOBAL_MAPPER_TABLE_SIZE, false);
    if (!t)
        return 0;
    // One entry per arc second: 86 degrees gives index 309600, and the i + 1 read below then
    // reaches 309601, the table's last entry.
    const int i = int(a * 3600);
    const double v = t[i] + (a - i * 0.00027777778) * (t[i + 1] - t[i]) * 3600;
    y = y > 0 ? v : -v;
    x = x * geodex::METRES_PER_DEGREE;
    return 1;
}
