// DXF drawings: the reader with its entity table (curves open and closed),
// and the labels of a drawing copied into a new one.

#include "FuzzSupport.h"

#include "planview/DI_Base.h"
#include "transfile/DXFOle.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("in.dxf", data, size);
    {
        CDXFOle drawing;
        if (drawing.Open(path.c_str(), 0)) {
            std::vector<CDI_Base*> items;
            drawing.GetDrawItems(items, 0);
            for (CDI_Base* item : items)
                delete item;
        }
    }
    {
        CDXFOle drawing;
        if (drawing.Open((fuzz::Folder() + "out.dxf").c_str(), 1)) {
            drawing.ImportLabels(path.c_str(), CVec2Temp<double>(-1e300, 1e300), CVec2Temp<double>(-1e300, 1e300), 0);
            drawing.ResetTextSize();
            drawing.SendCommand("zoom e ");
        }
    }
    return 0;
}
