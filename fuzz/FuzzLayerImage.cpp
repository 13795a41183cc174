// An image-layer file (".iml"), opened as the layer menu does, then the
// pictures it places rendered for a view as the map's worker does. The
// working folder holds "pic.png", the picture the seeds name.

#include "FuzzSupport.h"

#include "layerhub/LayerImage.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    static const bool picture = [] {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image.save(QString::fromStdString("pic.png"));
    }();
    (void)picture;
    const std::string path = fuzz::WriteFile("layer.iml", data, size);
    CLayerImage layer;
    if (!layer.Open(path.c_str()))
        return 0;
    layer.LoadLayerImage(CSize(64, 48), CVec3Temp<double>(116.4, 39.9, 10));
    layer.LoadLayerImage(CSize(64, 48), CVec3Temp<double>(0, 0, 2));
    return 0;
}
