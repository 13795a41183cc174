/*
 * Plays WMF bytes through libwmf's gd device and copies the result into an ARGB QImage. Cheap
 * header checks come first; then RenderWmf opens the memory, scans it for the bounding box,
 * derives a pixel size from that, plays into an image of that size and converts the pixels. A step
 * that fails ends in a null image. The order is fixed, since size and playing both depend on the
 * scan.
 */
#include "planview/WmfImage.h"

#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ApiDestroy {
    void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};
using ApiPtr = std::unique_ptr<wmfAPI, ApiDestroy>;

// Little-endian from single bytes, so neither alignment nor the host's byte order matters. The
// caller must have checked that four bytes are there.
unsigned Read32(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}

// The player sizes its record buffer from the header's largest record; a
// header that claims more than the file holds would cost gigabytes.
bool HeaderFitsFile(const unsigned char* data, size_t size)
{
    // A placeable header puts 22 bytes before the 18-byte standard one. LooksLikeWmf accepts 18
    // bytes in either case, so a placeable file of 18 to 39 bytes is turned away here, before the
    // read at offset 12.
    const size_t header = Read32(data) == 0x9AC6CDD7u ? 22 : 0;
    if (size < header + 18)
        return false;
    // The field counts 16-bit words; doubling in 64 bits keeps 0x80000000 from wrapping to 0.
    const unsigned long long largestRecord = Read32(data + header + 12) * 2ull;
    return largestRecord <= size - header;
}

} // namespace

bool LooksLikeWmf(const unsigned char* data, size_t size)
{
    if (!data || size < 18)
        return false;
    if (Read32(data) == 0x9AC6CDD7u) // placeable header
        return true;
    // Plain header: type 1 or 2, header size 9 words.
    return (data[0] == 1 || data[0] == 2) && data[1] == 0 && data[2] == 9 && data[3] == 0;
}

bool LooksLikeEmf(const unsigned char* data, size_t size)
{
    return data && size >= 44 && Read32(data) == 1 && std::memcmp(data + 40, " EMF", 4) == 0;
}

QImage RenderWmf(const unsigned char* data, size_t size)
{
    // LooksLikeWmf must run first: HeaderFitsFile reads the first bytes without a check for null
    // or length.
    if (!LooksLikeWmf(data, size) || size > size_t(0x7fffffff) || !HeaderFitsFile(data, size))
        return QImage();
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    wmfAPI* raw = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&raw, flags, &options) != wmf_E_None || !raw) {
        // No ApiPtr owns the handle yet, so a failed creation that still set it is undone by hand.
        if (raw)
            wmf_api_destroy(raw);
        return QImage();
    }
    ApiPtr api(raw);
    // The player reads from the buffer it is given; it keeps a copy alive here.
    std::vector<unsigned char> bytes(data, data + size);
    if (wmf_mem_open(api.get(), bytes.data(), long(bytes.size())) != wmf_E_None)
        return QImage();
    wmfD_Rect bbox{};
    if (wmf_scan(api.get(), 0, &bbox) != wmf_E_None)
        return QImage();
    unsigned int width = 0, height = 0;
    if (wmf_display_size(api.get(), &width, &height, 96, 96) != wmf_E_None || width == 0 || height == 0 ||
        width > unsigned(kMaxWmfSide) || height > unsigned(kMaxWmfSide))
        return QImage();
    const double area = double(width) * double(height);
    if (area > double(kMaxWmfPixels)) {
        // 8192 x 8192 passes the side limit but has four times the pixels allowed; the scale is
        // 0.5 and 4096 x 4096 is drawn.
        const double scale = std::sqrt(double(kMaxWmfPixels) / area);
        width = std::max(1u, unsigned(width * scale));
        height = std::max(1u, unsigned(height * scale));
    }
    wmf_gd_t* device = WMF_GD_GetData(api.get());
    // Has to be set before wmf_play, which draws into an image made from these fields.
    device->type = wmf_gd_image;
    device->width = width;
    device->height = height;
    device->bbox = bbox;
    if (wmf_play(api.get(), 0, &bbox) != wmf_E_None || !device->gd_image)
        return QImage();
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (!pixels)
        return QImage();
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    for (unsigned y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (unsigned x = 0; x < width; ++x) {
            // gd: 7-bit alpha with 0 opaque and 127 clear, then red, green, blue.
            const unsigned p = unsigned(pixels[y * width + x]);
            // Turns the scale round and stretches it: 0 gives 255, 127 gives 0, and 64 gives 255 -
            // 128 = 127.
            const unsigned alpha = 255 - ((p >> 24) & 0x7f) * 255 / 127;
            line[x] = qRgba(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff), int(alpha));
        }
    }
    return image;
}
