/*
 * Builds PROJ transformations from pairs of definition texts and runs arrays of points through
 * them in place. Each thread has its own context and caches, so lookups need no lock, and a
 * returned handle belongs to the thread that asked for it. Calls into PROJ are made under
 * ProjGate.
 */
#include "geodex/ProjTransform.h"

#include <cmath>
#include <string>
#include <unordered_map>

namespace geodex {

namespace {

// Destroyed at the thread's end: the transformations before their context.
struct ThreadProj {
    ProjContextPtr context;
    std::unordered_map<std::string, PJPtr> transforms;
    std::unordered_map<std::string, bool> geographic;

    ThreadProj()
    {
        // This() is called before its callers take the gate, so the two are not nested.
        ProjGate gate;
        context.reset(proj_context_create());
        // Bad texts are answered by the callers' results, not on stderr.
        proj_log_level(context.get(), PJ_LOG_NONE);
    }
    ~ThreadProj()
    {
        ProjGate gate;
        // The handles were made in this context and must go before it, while the gate is still
        // held.
        transforms.clear();
        context.reset();
    }
};

ThreadProj& This()
{
    thread_local ThreadProj proj;
    return proj;
}

std::string CrsText(const char* text)
{
    std::string s = text ? text : "";
    if (s.find_first_not_of(" \t") == std::string::npos)
        return {};
    // Without this marker proj_create reads a "+proj=" text as an operation, not as a coordinate
    // system.
    if (s.find("+type=crs") == std::string::npos)
        s += " +type=crs";
    return s;
}

} // namespace

PJ_CONTEXT* ProjContext() { return This().context.get(); }

PJ* ProjTransform(const char* source, const char* target)
{
    const std::string src = CrsText(source), dst = CrsText(target);
    if (src.empty() || dst.empty())
        return nullptr;
    ThreadProj& t = This();
    // The line break keeps the two texts apart, so different pairs do not run together into one
    // key.
    const std::string key = src + '\n' + dst;
    if (auto it = t.transforms.find(key); it != t.transforms.end())
        return it->second.get();
    ProjGate gate;
    PJPtr raw(proj_create_crs_to_crs(t.context.get(), src.c_str(), dst.c_str(), nullptr));
    if (!raw)
        return nullptr;
    // Gives a new handle with longitude or easting first, whatever axis order the systems define;
    // raw is freed on return.
    PJPtr normalized(proj_normalize_for_visualization(t.context.get(), raw.get()));
    if (!normalized)
        return nullptr;
    // Taken before the move empties normalized; the cached handle stays at this address.
    PJ* p = normalized.get();
    t.transforms.emplace(key, std::move(normalized));
    return p;
}

bool IsGeographicText(const char* text)
{
    const std::string s = CrsText(text);
    if (s.empty())
        return false;
    ThreadProj& t = This();
    if (auto it = t.geographic.find(s); it != t.geographic.end())
        return it->second;
    ProjGate gate;
    PJPtr crs(proj_create(t.context.get(), s.c_str()));
    bool geographic = false;
    if (crs) {
        const PJ_TYPE type = proj_get_type(crs.get());
        geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS
                     || type == PJ_TYPE_GEOGRAPHIC_CRS;
    }
    // Unreadable texts are remembered as false too, whereas a failed ProjTransform is tried again
    // on the next call.
    t.geographic.emplace(s, geographic);
    return geographic;
}

long TransformPoints(PJ* transform, long count, double* x, size_t xStride, double* y, size_t yStride, double* z,
                     size_t zStride)
{
    if (count <= 0)
        return 0;
    {
        ProjGate gate;
        proj_errno_reset(transform);
        proj_trans_generic(transform, PJ_FWD, x, xStride, size_t(count), y, yStride, size_t(count), z, zStride,
                           z ? size_t(count) : 0, nullptr, 0, 0);
    }
    long failed = 0;
    // Strides count bytes, so points may sit inside larger records.
    auto at = [](double* base, size_t stride, long i) {
        return reinterpret_cast<double*>(reinterpret_cast<char*>(base) + stride * size_t(i));
    };
    for (long i = 0; i < count; ++i) {
        double& px = *at(x, xStride, i);
        double& py = *at(y, yStride, i);
        // One bad coordinate spoils both, so callers never see half a point.
        if (!std::isfinite(px) || !std::isfinite(py)) {
            px = py = HUGE_VAL;
            ++failed;
        }
    }
    return failed;
}

} // namespace geodex
