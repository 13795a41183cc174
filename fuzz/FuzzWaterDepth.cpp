// Water-depth collections (*.wts, "Water.sph") and the "x,y,z" source
// texts they are made from.

#include "FuzzSupport.h"

#include "transfile/WaterDepth.h"

#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    CWaterDepth depth;
    if (depth.Load(fuzz::WriteFile("in.wts", data, size).c_str())) {
        // What the 3D surface relies on.
        for (const CWaterDepth::DEPTH_SET* set : depth.m_sets) {
            if (set->classes.size() != size_t(depth.m_nColumns) * size_t(depth.m_nRows))
                __builtin_trap();
            for (BYTE c : set->classes)
                if (c >= CWaterDepth::CLASS_COUNT)
                    __builtin_trap();
        }
    }
    CWaterDepth::DEPTH_SOURCE source;
    if (CWaterDepth::ParseSource(std::string_view(reinterpret_cast<const char*>(data), size), source)) {
        std::unique_ptr<CWaterDepth::DEPTH_SET> set(CWaterDepth::MakeSet(source, "in"));
    }
    return 0;
}
