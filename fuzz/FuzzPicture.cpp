// Picture bytes as the image items, the icon library and the tile caches hand
// them to the image stand-in (PNG, JPEG with its EXIF, BMP, GIF, WMF, EMF),
// and a Windows metafile as the picture item renders it itself.

#include "FuzzSupport.h"

#include "gdiplus/Image.h"
#include "planview/WmfImage.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromMemory(data, size));
    if (image && image->GetLastStatus() == Gdiplus::Ok) {
        // A decoded picture reports sizes that a thumbnail can be made of.
        if (image->GetWidth() > 0 && image->GetHeight() > 0 && image->GetWidth() < 4096 && image->GetHeight() < 4096)
            std::unique_ptr<Gdiplus::Image>(image->GetThumbnailImage(16, 16));
    }
    if (LooksLikeWmf(data, size) || LooksLikeEmf(data, size))
        RenderWmf(data, size);
    return 0;
}
