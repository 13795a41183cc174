// A region file as the boxing tools load it: the first byte picks the form
// (".kpy", the stored vertex list, or ".csv", longitude and latitude a line),
// the rest is the file. A region that loads must save and load back the same.

#include "FuzzSupport.h"

#include "planview/DIPolySelect.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    if (size < 1)
        return 0;
    const std::string path = fuzz::WriteFile(data[0] & 1 ? "region.csv" : "region.kpy", data + 1, size - 1);
    CDIPolySelect region;
    region.Load(path.c_str());
    region.CalcBound();

    const std::string saved = fuzz::Folder() + "saved.kpy";
    if (!region.Save(saved.c_str()))
        std::abort(); // the private folder is writable
    CDIPolySelect again;
    again.Load(saved.c_str());
    std::vector<CVec2Temp<double>> before, after;
    region.GetPoints(before);
    again.GetPoints(after);
    if (after.size() != before.size())
        std::abort(); // a region saved by the tools themselves does not load back
    return 0;
}
