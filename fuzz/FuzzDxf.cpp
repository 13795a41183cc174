// DXF drawings: the reader with its entity table, a drawing taken for
// adding to (its answer 是) with items, a text and an image placed in it,
// and its labels copied into a new drawing.

#include "FuzzSupport.h"

#include "planview/DI_Base.h"
#include "planview/DIPolygon.h"
#include "transfile/DXFOle.h"
#include "win/MessageBox.h"

#include <QImage>

#include <vector>

// Takes the same file through three drawings in turn: one read for its items, one opened for
// adding and given a polygon, a text and an image, and one newly named that receives the file's
// labels. Each lives in its own block, so it is destroyed before the next opens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("in.dxf", data, size);
    {
        CDXFOle drawing;
        if (drawing.Open(path.c_str(), 0)) {
            std::vector<CDI_Base*> items;
            drawing.GetDrawItems(items, 0);
            // The caller owns the items handed out.
            for (CDI_Base* item : items)
                delete item;
        }
    }
    {
        // The answerer outlives this block's drawing, so the previous one is kept and put back
        // below. Only the yes-no-cancel question gets a yes; other boxes get their default answer.
        const MessageBoxAnswerer previous = SetMessageBoxAnswerer([](const MessageBoxRequest& request) {
            return (request.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : DefaultMessageBoxAnswer(request.type);
        });
        CDXFOle drawing;
        if (drawing.Open(path.c_str(), 1)) {
            // The last point repeats the first, which closes the ring.
            std::vector<CVec2Temp<double>> points = {{1, 2}, {3, 4}, {1, 2}};
            CDIPolygon polygon(points, nullptr, "p");
            drawing.AddDrawItem(&polygon, 0);
            drawing.AddText(0, CVec2Temp<double>(1, 1), "文字", Gdiplus::Color(255, 1, 2, 3), 2);
            // Being static, the picture is saved once, on the first run to get here; later runs
            // reuse its path.
            static const std::string image = [] {
                QImage picture(4, 4, QImage::Format_RGB32);
                picture.fill(Qt::red);
                const std::string file = fuzz::Folder() + "pic.png";
                picture.save(QString::fromStdString(file));
                return file;
            }();
            drawing.AddImage(image.c_str(), 0, 0, 0, 1);
            drawing.SendCommand("ImageFrame on ");
            drawing.SendCommand("zoom e ");
            drawing.ResetTextSize();
        }
        SetMessageBoxAnswerer(previous);
    }
    {
        // The previous answerer is back by now, so it handles any question this drawing raises.
        CDXFOle drawing;
        if (drawing.Open((fuzz::Folder() + "out.dxf").c_str(), 1)) {
            drawing.ImportLabels(path.c_str(), CVec2Temp<double>(-1e300, 1e300), CVec2Temp<double>(-1e300, 1e300), 0);
            drawing.ResetTextSize();
            drawing.SendCommand("zoom e ");
        }
    }
    return 0;
}
