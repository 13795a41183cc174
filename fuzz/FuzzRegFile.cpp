// A profile file ("Kelvar0.krg", "planview0.krg"), read as the store opens
// it, then every kind of value asked for under the keys a profile holds.

#include "FuzzSupport.h"

#include "opt/RegFile.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::WriteFile("home/fuzz0.krg", data, size);
    auto store = std::make_unique<CRegFile>();
    store->Open("fuzz%d.krg", 0);
    // Keys of the seed files; any other key a mutation makes is asked for
    // through the same getters.
    for (const char* key : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}) {
        (void)store->GetLong(key, 0);
        (void)store->GetBool(key, 0);
        (void)store->GetString(key, "");
        (void)store->GetFloat(key, 0);
        (void)store->GetDouble(key, 0);
        (void)store->GetPoint(key, CPoint(0, 0));
        (void)store->GetPointF(key, Gdiplus::PointF(0, 0));
        (void)store->GetVec2Double(key, CVec2Temp<double>());
        (void)store->GetVec3Double(key, CVec3Temp<double>());
        (void)store->GetColor(key, Gdiplus::Color());
        CGdiFont font = store->GetFont(key, CGdiFont());
        (void)store->GetVectorInt(key);
    }
    return 0;
}
