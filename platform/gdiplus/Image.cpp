/*
 * Decodes image data into QImage frames, keeps the metadata as GDI+ property items and encodes the
 * current pixels again. LoadFromBytes is the way in for files and memory alike and fills the
 * frames, formats and properties. m_image is the active frame, which drawing, pixel access,
 * rotation and saving work on, while m_frames stays empty for still images. Save finds the encoder
 * by class id, writes through Qt, or FreeImage for GIF, and puts the properties back into a JPEG
 * as EXIF. Bitmap adds construction from pixels and LockBits, which must be followed by UnlockBits
 * before the next lock.
 */
#include "gdiplus/Image.h"

#include "basekit/AtomicFile.h"
#include "gdiplus/QtBridge.h"
#include "win/Codepage.h"

#include <FreeImage.h>
#include <libexif/exif-data.h>

#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QImageWriter>
#include <QPixmap>

#include <cstring>
#include <fstream>
#include <mutex>

namespace Gdiplus {

const GUID EncoderQuality = {0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
const GUID FrameDimensionTime = {0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
const GUID FrameDimensionPage = {0x7462dc86, 0x6180, 0x4c7e, {0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83}};

const GUID ImageFormatMemoryBMP = {0xb96b3caa, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatBMP = {0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatEMF = {0xb96b3cac, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatWMF = {0xb96b3cad, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatJPEG = {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatPNG = {0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatGIF = {0xb96b3cb0, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatTIFF = {0xb96b3cb1, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

namespace {

// Lets Save branch without comparing class ids: GIF has its own encoder, JPEG and BMP lose alpha,
// and JPEG alone takes a quality and EXIF data.
enum class Codec { Bmp, Jpeg, Gif, Tiff, Png };

struct CodecEntry {
    Codec codec;
    ImageCodecInfo info;
    const char* qtFormat;
};

// The class ids differ just in the first field, so the table gives an offset: 1 for JPEG makes
// 0x557CF401, 6 for PNG makes 0x557CF406.
constexpr GUID EncoderClsid(std::uint32_t last) { return {0x557CF400 + last, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}; }
// Builds the same values as the ImageFormat constants above; 0xb96b3cae gives ImageFormatJPEG.
constexpr GUID FormatId(std::uint32_t first) { return {first, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}; }

// The encoders GDI+ has built in, with their class ids.
const CodecEntry kCodecs[] = {
    {Codec::Bmp,
     {EncoderClsid(0), FormatId(0xb96b3cab), L"Built-in BMP Codec", nullptr, L"BMP", L"*.BMP;*.DIB;*.RLE",
      L"image/bmp", 7, 1, 0, 0, nullptr, nullptr},
     "bmp"},
    {Codec::Jpeg,
     {EncoderClsid(1), FormatId(0xb96b3cae), L"Built-in JPEG Codec", nullptr, L"JPEG",
      L"*.JPG;*.JPEG;*.JPE;*.JFIF", L"image/jpeg", 7, 1, 0, 0, nullptr, nullptr},
     "jpeg"},
    {Codec::Gif,
     {EncoderClsid(2), FormatId(0xb96b3cb0), L"Built-in GIF Codec", nullptr, L"GIF", L"*.GIF", L"image/gif", 7, 1,
      0, 0, nullptr, nullptr},
     "gif"},
    {Codec::Tiff,
     {EncoderClsid(5), FormatId(0xb96b3cb1), L"Built-in TIFF Codec", nullptr, L"TIFF", L"*.TIF;*.TIFF",
      L"image/tiff", 7, 1, 0, 0, nullptr, nullptr},
     "tiff"},
    {Codec::Png,
     {EncoderClsid(6), FormatId(0xb96b3caf), L"Built-in PNG Codec", nullptr, L"PNG", L"*.PNG", L"image/png", 7, 1,
      0, 0, nullptr, nullptr},
     "png"},
};

// The result points into the static table, so it must not be freed. A null or unknown id gives
// nullptr, which Save reports as FileNotFound.
const CodecEntry* FindCodec(const CLSID* clsid)
{
    if (!clsid)
        return nullptr;
    for (const CodecEntry& c : kCodecs)
        if (c.info.Clsid == *clsid)
            return &c;
    return nullptr;
}

// An empty file still succeeds, with no bytes; LoadFromBytes then rejects it.
bool ReadFileBytes(const WCHAR* filename, std::vector<BYTE>& out)
{
    std::ifstream in(win::WideToUtf8(filename), std::ios::binary); // file names are UTF-8 bytes
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// ---- EXIF ----

struct ExifDataDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataDeleter>;

struct ExifMemDeleter {
    void operator()(ExifMem* m) const { exif_mem_unref(m); }
};
using ExifMemPtr = std::unique_ptr<ExifMem, ExifMemDeleter>;

// Tags of the EXIF sub-directory; the others go to the main directory.
bool InExifIfd(PROPID id)
{
    // 0x8825 lies inside the second range but belongs to the main directory, being the pointer to
    // the GPS directory. So 0x8827 goes to the sub-directory and 0x8825 does not.
    return (id >= 0x829A && id <= 0x829D) || (id >= 0x8822 && id <= 0x8830 && id != 0x8825) ||
           (id >= 0x9000 && id <= 0xA500);
}

// GDI+'s own tags (frame delays, loop count...) are not EXIF tags.
bool IsExifTag(PROPID id) { return id < 0x5000 || id > 0x51FF; }

// Bytes per component; 9 and 10 are EXIF's signed long and signed rational. Types not listed count
// as single bytes, so ReadExifEntry does not swap their data.
size_t ExifUnitSize(WORD type)
{
    switch (type) {
    case PropertyTagTypeShort: return 2;
    case PropertyTagTypeLong:
    case 9: return 4;
    case PropertyTagTypeRational:
    case 10: return 8;
    default: return 1;
    }
}

// The APP1 segment that carries the properties, or nothing when none is an EXIF tag.
std::vector<BYTE> MakeExifSegment(const std::map<PROPID, std::vector<BYTE>>& values, const std::map<PROPID, WORD>& types)
{
    ExifDataPtr data(exif_data_new());
    ExifMemPtr mem(exif_mem_new_default());
    if (!data || !mem)
        return {};
    // Property values are held in little-endian order, as ReadExifEntry leaves them, so the block
    // must be declared Intel or its numbers would read back swapped.
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    bool any = false;
    for (const auto& [id, value] : values) {
        if (!IsExifTag(id) || value.empty())
            continue;
        const WORD type = types.at(id);
        // The entry and its data come from the same allocator, because releasing the entry frees
        // the data through it.
        ExifEntry* e = exif_entry_new_mem(mem.get());
        if (!e)
            continue;
        e->data = static_cast<unsigned char*>(exif_mem_alloc(mem.get(), ExifLong(value.size())));
        if (!e->data) {
            exif_entry_unref(e);
            continue;
        }
        std::memcpy(e->data, value.data(), value.size());
        e->size = unsigned(value.size());
        e->tag = ExifTag(id);
        e->format = ExifFormat(type);
        // EXIF wants a component count, not a byte count: 8 bytes of type short are 4 components,
        // 8 bytes of rational are 1.
        e->components = value.size() / ExifUnitSize(type);
        exif_content_add_entry(data->ifd[InExifIfd(id) ? EXIF_IFD_EXIF : EXIF_IFD_0], e);
        // The directory took its own reference when the entry was added, so this gives up ours and
        // leaves the entry there.
        exif_entry_unref(e);
        any = true;
    }
    if (!any)
        return {};
    unsigned char* buf = nullptr;
    unsigned int len = 0;
    exif_data_save_data(data.get(), &buf, &len);
    std::unique_ptr<unsigned char, decltype(&free)> owned(buf, &free);
    // A JPEG segment length has 16 bits and counts its own two bytes, so a block over 65533 bytes
    // cannot be stored and the properties are left out.
    if (!buf || len == 0 || len + 2 > 0xFFFF)
        return {};
    // FF E1 is the APP1 marker, followed by the length with its high byte first: 1000 bytes of
    // data give 1002, stored as 03 EA.
    std::vector<BYTE> segment = {0xFF, 0xE1, BYTE((len + 2) >> 8), BYTE((len + 2) & 0xFF)};
    segment.insert(segment.end(), buf, buf + len);
    return segment;
}

// Puts the EXIF segment after the start of image and any JFIF segment.
void InsertExifSegment(std::vector<BYTE>& jpeg, const std::vector<BYTE>& segment)
{
    if (segment.empty() || jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return;
    size_t at = 2;
    // FF E0 marks the JFIF segment, which has to stay first. Its length in bytes 4 and 5 includes
    // those two bytes, so the segment ends at 4 + length: a length of 16 gives 20.
    if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
        at = 4 + ((size_t(jpeg[4]) << 8) | jpeg[5]);
    if (at > jpeg.size())
        return;
    jpeg.insert(jpeg.begin() + std::ptrdiff_t(at), segment.begin(), segment.end());
}

struct ReadExifContext {
    ExifByteOrder order;
    std::map<PROPID, std::pair<WORD, std::vector<BYTE>>>* out;
};

// libexif calls this for each entry. Entries without data are skipped, and a tag met again
// replaces the earlier value.
void ReadExifEntry(ExifEntry* e, void* user)
{
    auto* ctx = static_cast<ReadExifContext*>(user);
    if (!e->data || e->size == 0)
        return;
    std::vector<BYTE> value(e->data, e->data + e->size);
    // GDI+ gives numbers in the machine's (little-endian) order.
    const size_t unit = ExifUnitSize(WORD(e->format));
    // A rational is two 4-byte numbers, so its halves are reversed separately: 00 00 00 01 00 00
    // 00 3C becomes 01 00 00 00 3C 00 00 00, still 1/60.
    if (ctx->order == EXIF_BYTE_ORDER_MOTOROLA && unit > 1) {
        const size_t part = unit == 8 ? 4 : unit;
        for (size_t i = 0; i + part <= value.size(); i += part)
            std::reverse(value.begin() + std::ptrdiff_t(i), value.begin() + std::ptrdiff_t(i + part));
    }
    (*ctx->out)[PROPID(e->tag)] = {WORD(e->format), std::move(value)};
}

void ReadExifContent(ExifContent* c, void* user) { exif_content_foreach_entry(c, ReadExifEntry, user); }

// ---- FreeImage (GIF, which Qt cannot write) ----

struct FiBitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using FiBitmapPtr = std::unique_ptr<FIBITMAP, FiBitmapDeleter>;

struct FiMemoryDeleter {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using FiMemoryPtr = std::unique_ptr<FIMEMORY, FiMemoryDeleter>;

// GIF holds at most 256 colours, so the pixels go from 32 bits to 24 and then to an 8-bit palette;
// alpha is dropped on the way. Each stage has its own holder, so a later failure frees what was
// made and leaves out untouched.
bool EncodeWithFreeImage(const QImage& image, FREE_IMAGE_FORMAT fif, std::vector<BYTE>& out)
{
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // TRUE says the first row is the top one, as in QImage; FreeImage keeps bitmaps bottom-up and
    // would otherwise turn the picture upside down.
    FiBitmapPtr dib(FreeImage_ConvertFromRawBits(rgb.bits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()), 32,
                                                 FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE));
    if (!dib)
        return false;
    FiBitmapPtr dib24(FreeImage_ConvertTo24Bits(dib.get()));
    if (!dib24)
        return false;
    FiBitmapPtr dib8(FreeImage_ColorQuantize(dib24.get(), FIQ_WUQUANT));
    if (!dib8)
        return false;
    FiMemoryPtr mem(FreeImage_OpenMemory());
    if (!mem || !FreeImage_SaveToMemory(fif, dib8.get(), mem.get(), 0))
        return false;
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(mem.get(), &data, &size) || !data)
        return false;
    // The memory belongs to the stream, so it must be copied before mem closes it.
    out.assign(data, data + size);
    return true;
}

} // namespace

// The paired formats have the same memory layout, so locked or caller-supplied pixels need no
// swapping: GDI+ stores 24-bit RGB blue first, hence BGR888. Callers treat Format_Invalid as an
// unsupported pixel format.
QImage::Format ToQImageFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat32bppARGB: return QImage::Format_ARGB32;
    case PixelFormat32bppPARGB: return QImage::Format_ARGB32_Premultiplied;
    case PixelFormat32bppRGB: return QImage::Format_RGB32;
    case PixelFormat24bppRGB: return QImage::Format_BGR888;
    default: return QImage::Format_Invalid;
    }
}

// First step of a two-step query: the caller allocates size bytes and passes both numbers on to
// GetImageEncoders, which insists on the exact count.
Status GetImageEncodersSize(UINT* numEncoders, UINT* size)
{
    if (!numEncoders || !size)
        return InvalidParameter;
    *numEncoders = UINT(std::size(kCodecs));
    *size = UINT(sizeof(ImageCodecInfo) * std::size(kCodecs));
    return Ok;
}

Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders)
{
    if (!encoders || numEncoders != std::size(kCodecs) || size < sizeof(ImageCodecInfo) * std::size(kCodecs))
        return InvalidParameter;
    for (size_t i = 0; i < std::size(kCodecs); ++i)
        encoders[i] = kCodecs[i].info;
    return Ok;
}

Status GetImageDecodersSize(UINT* numDecoders, UINT* size) { return GetImageEncodersSize(numDecoders, size); }

Status GetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders)
{
    return GetImageEncoders(numDecoders, size, decoders);
}

// ---- Image ----

Image::Image(const WCHAR* filename, BOOL)
{
    // A constructor cannot return a Status, so m_lastStatus holds the outcome: a file that cannot
    // be opened gives FileNotFound, an empty one InvalidParameter.
    std::vector<BYTE> bytes;
    if (!filename)
        m_lastStatus = InvalidParameter;
    else if (!ReadFileBytes(filename, bytes))
        m_lastStatus = FileNotFound;
    else
        LoadFromBytes(bytes);
}

Image::~Image() = default;

// Yields an object even when loading fails, so the caller tests its status, not the pointer, and
// deletes it in either case.
Image* Image::FromFile(const WCHAR* filename, BOOL icm) { return Bitmap::FromFile(filename, icm); }

Image* Image::FromMemory(const BYTE* data, size_t size, BOOL icm) { return Bitmap::FromMemory(data, size, icm); }

// Expects a newly made object, because frames are appended to m_frames. The bytes are not needed
// after the call.
void Image::LoadFromBytes(const std::vector<BYTE>& bytes)
{
    if (bytes.empty()) {
        m_lastStatus = InvalidParameter;
        return;
    }
    QByteArray array(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&array);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray kind = QImageReader::imageFormat(&buffer).toLower();
    QImageReader reader(&buffer);
    // Keeps the pixels as stored. The orientation tag ends up in m_properties and would no longer
    // match pixels that Qt had already turned.
    reader.setAutoTransform(false);
    std::vector<ARGB> delays;
    QImage frame;
    // Pages (TIFF) are counted before the first read: asked afterwards the
    // page handler reads its header from the wrong place.
    const bool animated = reader.supportsAnimation();
    const int pages = animated ? 0 : reader.imageCount();
    // An animation is read until no frame is left. Other formats stop at the page count or when
    // there is no next page, so a single-page image leaves after its first read.
    while (reader.read(&frame)) {
        m_frames.push_back(frame);
        // Qt gives milliseconds and GDI+ wants hundredths of a second, so 100 ms becomes 10.
        // Negative delays count as 0.
        delays.push_back(ARGB(std::max(0, reader.nextImageDelay()) / 10));
        if (!animated && (int(m_frames.size()) >= pages || !reader.jumpToNextImage()))
            break;
    }
    if (m_frames.empty()) {
        // GDI+ reports data it cannot decode as out of memory.
        m_lastStatus = OutOfMemory;
        return;
    }
    m_rawFormat = kind == "jpeg" || kind == "jpg" ? ImageFormatJPEG
                  : kind == "png"                 ? ImageFormatPNG
                  : kind == "gif"                 ? ImageFormatGIF
                  : kind == "tif" || kind == "tiff" ? ImageFormatTIFF
                  : kind == "bmp"                 ? ImageFormatBMP
                                                  : ImageFormatMemoryBMP;
    // All frames share one format, so switching frames does not alter m_format: a single frame
    // with alpha makes them all 32-bit ARGB.
    const bool alpha = std::any_of(m_frames.begin(), m_frames.end(), [](const QImage& f) { return f.hasAlphaChannel(); });
    m_format = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    for (QImage& f : m_frames)
        f = f.convertToFormat(ToQImageFormat(m_format));
    m_image = m_frames.front();
    // Only animations carry frame delays; the pages of a TIFF have none.
    if (m_frames.size() > 1 && animated) {
        // Four bytes for each frame, in frame order: three frames give 12 bytes.
        std::vector<BYTE> value(delays.size() * 4);
        std::memcpy(value.data(), delays.data(), value.size());
        m_properties[PropertyTagFrameDelay] = {PropertyTagTypeLong, std::move(value)};
    } else if (m_frames.size() == 1) {
        // m_image already holds the only frame; an empty m_frames is how GetFrameCount and
        // SelectActiveFrame recognise a still image.
        m_frames.clear();
    }

    if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        ExifDataPtr exif(exif_data_new());
        if (exif) {
            // Both options have to be off before loading, or libexif would drop tags it does not
            // know and adjust others to the specification.
            exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
            exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
            exif_data_load_data(exif.get(), bytes.data(), unsigned(bytes.size()));
            std::map<PROPID, std::pair<WORD, std::vector<BYTE>>> read;
            ReadExifContext ctx{exif_data_get_byte_order(exif.get()), &read};
            exif_data_foreach_content(exif.get(), ReadExifContent, &ctx);
            for (auto& [id, tv] : read)
                m_properties[id] = {tv.first, std::move(tv.second)};
        }
    }
}

Status Image::GetRawFormat(GUID* format) const
{
    if (!format || m_image.isNull())
        return SetStatus(InvalidParameter);
    const GUID none{};
    *format = m_rawFormat == none ? ImageFormatMemoryBMP : m_rawFormat;
    return Ok;
}

// Small straight-ARGB images are converted to premultiplied once and reused for drawing. The limit
// is 16384 pixels: 128 x 128 is cached, while 200 x 100 is 20000 and comes back unconverted.
const QImage& Image::DrawingPixels() const
{
    constexpr qsizetype kMaxCachedPixels = 128 * 128;
    if (m_image.format() != QImage::Format_ARGB32 || qsizetype(m_image.width()) * m_image.height() > kMaxCachedPixels)
        return m_image;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    // QImage gets a new cacheKey when it is replaced or changed through its own methods, which
    // marks the cached copy as stale.
    if (m_drawCache.isNull() || m_drawCacheKey != m_image.cacheKey()) {
        m_drawCache = m_image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_drawCacheKey = m_image.cacheKey();
    }
    return m_drawCache;
}

// copy() duplicates the pixels, so the clone survives when the original lies over a caller's
// buffer that later goes away. The caller owns the clone, which shows the same active frame.
Image* Image::Clone() const
{
    auto* copy = new Bitmap();
    copy->m_image = m_image.copy();
    copy->m_format = m_format;
    for (const QImage& f : m_frames)
        copy->m_frames.push_back(f.copy());
    copy->m_properties = m_properties;
    copy->m_rawFormat = m_rawFormat;
    copy->m_lastStatus = m_image.isNull() ? InvalidParameter : Ok;
    return copy;
}

// The image is encoded completely in memory first, so an encoder error does not reach the file.
Status Image::Save(const WCHAR* filename, const CLSID* encoder, const EncoderParameters* params)
{
    if (!filename)
        return SetStatus(InvalidParameter);
    std::vector<BYTE> bytes;
    const Status s = Save(bytes, encoder, params);
    if (s != Ok)
        return s;
    // A failed save keeps the file that was there.
    if (!FileBufferWriteAtomic(win::WideToUtf8(filename).c_str(), bytes.data(), bytes.size()))
        return SetStatus(Win32Error);
    return Ok;
}

// Encodes the active frame only. out is emptied at the start and filled once the encoder has
// succeeded, so it stays empty on failure.
Status Image::Save(std::vector<BYTE>& out, const CLSID* encoder, const EncoderParameters* params)
{
    out.clear();
    if (m_image.isNull())
        return SetStatus(InvalidParameter);
    const CodecEntry* codec = FindCodec(encoder);
    if (!codec)
        return SetStatus(FileNotFound);

    if (codec->codec == Codec::Gif) {
        if (!EncodeWithFreeImage(m_image, FIF_GIF, out))
            return SetStatus(Win32Error);
        return Ok;
    }

    // -1 leaves the writer's default in place. Larger values are capped, so 150 becomes 100, and
    // when the quality is given twice the last one counts.
    int quality = -1;
    if (params && codec->codec == Codec::Jpeg) {
        for (UINT i = 0; i < params->Count; ++i) {
            const EncoderParameter& p = params->Parameter[i];
            if (p.Guid == EncoderQuality && p.NumberOfValues >= 1 && p.Value)
                quality = int(std::min<ULONG>(100, *static_cast<const ULONG*>(p.Value)));
        }
    }
    QByteArray array;
    QBuffer buffer(&array);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, codec->qtFormat);
    if (quality >= 0)
        writer.setQuality(quality);
    // The conversion for the two formats saved without alpha works on a copy, so m_image keeps its
    // own.
    const QImage source = codec->codec == Codec::Jpeg || codec->codec == Codec::Bmp
                              ? m_image.convertToFormat(QImage::Format_RGB32)
                              : m_image;
    if (!writer.write(source))
        return SetStatus(Win32Error);
    out.assign(array.begin(), array.end());

    // Qt's writer does not see m_properties, so the EXIF segment is spliced into the finished
    // JPEG. MakeExifSegment leaves out GDI+'s own tags, such as frame delays.
    if (codec->codec == Codec::Jpeg && !m_properties.empty()) {
        std::map<PROPID, std::vector<BYTE>> values;
        std::map<PROPID, WORD> types;
        for (const auto& [id, p] : m_properties) {
            values[id] = p.value;
            types[id] = p.type;
        }
        InsertExifSegment(out, MakeExifSegment(values, types));
    }
    return Ok;
}

// The size is taken exactly, without keeping the aspect ratio. Frames and properties are not
// carried over, and the caller owns the result.
Image* Image::GetThumbnailImage(UINT width, UINT height)
{
    if (m_image.isNull())
        return nullptr;
    auto* thumb = new Bitmap();
    thumb->m_image = m_image.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    thumb->m_format = m_format;
    return thumb;
}

// The low two bits are quarter turns clockwise, and 4 adds a left-right flip that must come after
// the turn. Type 6 is 4 + 2: a half turn and then the flip, together a vertical flip. Only m_image
// changes; the stored frames keep their pixels.
Status Image::RotateFlip(RotateFlipType type)
{
    if (m_image.isNull())
        return SetStatus(InvalidParameter);
    const int rotation = int(type) & 3;
    const bool flipX = (int(type) & 4) != 0;
    if (rotation != 0) {
        QTransform t;
        t.rotate(90.0 * rotation);
        m_image = m_image.transformed(t);
    }
    if (flipX)
        m_image = m_image.mirrored(true, false);
    return Ok;
}

// The ids come in ascending order, as the map keeps them, and count must be the exact number of
// properties.
Status Image::GetPropertyIdList(UINT count, PROPID* list) const
{
    if (!list || count != m_properties.size())
        return SetStatus(InvalidParameter);
    size_t i = 0;
    for (const auto& [id, p] : m_properties)
        list[i++] = id;
    return Ok;
}

// Room for the struct and the value behind it: a 12-byte value needs sizeof(PropertyItem) + 12.
// The caller allocates that much for GetPropertyItem.
UINT Image::GetPropertyItemSize(PROPID id) const
{
    const auto it = m_properties.find(id);
    if (it == m_properties.end()) {
        SetStatus(PropertyNotFound);
        return 0;
    }
    return UINT(sizeof(PropertyItem) + it->second.value.size());
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) const
{
    const auto it = m_properties.find(id);
    if (it == m_properties.end())
        return SetStatus(PropertyNotFound);
    if (!buffer || size < sizeof(PropertyItem) + it->second.value.size())
        return SetStatus(InvalidParameter);
    // The value is placed right behind the struct in the caller's buffer and buffer->value points
    // there, so it lives as long as that buffer.
    BYTE* value = reinterpret_cast<BYTE*>(buffer) + sizeof(PropertyItem);
    std::memcpy(value, it->second.value.data(), it->second.value.size());
    buffer->id = id;
    buffer->length = ULONG(it->second.value.size());
    buffer->type = it->second.type;
    buffer->value = value;
    return Ok;
}

// Copies the value and replaces an existing one with the same id. A null value is accepted when
// the length is 0.
Status Image::SetPropertyItem(const PropertyItem* item)
{
    if (!item || (item->length > 0 && !item->value))
        return SetStatus(InvalidParameter);
    if (m_image.isNull())
        return SetStatus(InvalidParameter);
    const BYTE* v = static_cast<const BYTE*>(item->value);
    m_properties[item->id] = {item->type, std::vector<BYTE>(v, v + item->length)};
    return Ok;
}

Status Image::RemovePropertyItem(PROPID id)
{
    if (m_properties.erase(id) == 0)
        return SetStatus(PropertyNotFound);
    return Ok;
}

Status Image::GetFrameDimensionsList(GUID* ids, UINT count) const
{
    if (!ids || count != GetFrameDimensionsCount())
        return SetStatus(InvalidParameter);
    // Animated files (GIF) count frames in time, others in pages.
    ids[0] = m_properties.count(PropertyTagFrameDelay) ? FrameDimensionTime : FrameDimensionPage;
    return Ok;
}

// Either dimension is accepted whatever the file was; a still image counts as 1 and an image
// without pixels as 0.
UINT Image::GetFrameCount(const GUID* dimension) const
{
    if (!dimension || m_image.isNull())
        return 0;
    if (!(*dimension == FrameDimensionTime) && !(*dimension == FrameDimensionPage))
        return 0;
    return m_frames.empty() ? 1 : UINT(m_frames.size());
}

// The assignment shares pixels with m_frames until one side is written to, when QImage makes a
// copy. Edits to the active frame therefore do not reach the stored one, and selecting it again
// brings back the stored pixels.
Status Image::SelectActiveFrame(const GUID* dimension, UINT index)
{
    if (!dimension || index >= GetFrameCount(dimension))
        return SetStatus(InvalidParameter);
    if (!m_frames.empty())
        m_image = m_frames[index];
    return Ok;
}

// ---- Bitmap ----

Bitmap::Bitmap(INT width, INT height, PixelFormat format)
{
    const QImage::Format q = ToQImageFormat(format);
    if (width <= 0 || height <= 0 || q == QImage::Format_Invalid) {
        m_lastStatus = InvalidParameter;
        return;
    }
    m_image = QImage(width, height, q);
    if (m_image.isNull()) {
        m_lastStatus = OutOfMemory;
        return;
    }
    // QImage leaves new memory uninitialised; zero means transparent with alpha and black without.
    m_image.fill(0);
    m_format = format;
}

Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0)
{
    const QImage::Format q = ToQImageFormat(format);
    if (width <= 0 || height <= 0 || q == QImage::Format_Invalid) {
        m_lastStatus = InvalidParameter;
        return;
    }
    if (scan0) {
        // Rows must start on 4-byte boundaries and hold all their pixels: 3 pixels at 24 bits need
        // 9 bytes, so 12 is the smallest stride accepted.
        if (stride % 4 != 0 || stride < width * INT(GetPixelFormatSize(format) / 8)) {
            m_lastStatus = InvalidParameter;
            return;
        }
        // Wraps the caller's memory without copying it, so the memory must outlive its use by this
        // object.
        m_image = QImage(scan0, width, height, stride, q);
    } else {
        m_image = QImage(width, height, q);
        m_image.fill(0);
    }
    m_format = format;
}

Bitmap::Bitmap(const WCHAR* filename, BOOL icm) : Image(filename, icm) {}

Bitmap::Bitmap(const QImage& image, PixelFormat format)
{
    const QImage::Format q = ToQImageFormat(format);
    if (image.isNull() || q == QImage::Format_Invalid) {
        m_lastStatus = InvalidParameter;
        return;
    }
    m_image = image.convertToFormat(q);
    m_format = format;
}

Bitmap::Bitmap(const Bitmap& other) : Image(other)
{
    // A plain QImage copy would still point to a buffer given by the caller; copy() gives this
    // object pixels of its own.
    m_image = other.m_image.copy();
}

Bitmap::~Bitmap() = default;

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL icm) { return new Bitmap(filename, icm); }

Bitmap* Bitmap::FromMemory(const BYTE* data, size_t size, BOOL)
{
    auto* b = new Bitmap();
    if (!data)
        b->m_lastStatus = InvalidParameter;
    else
        b->LoadFromBytes(std::vector<BYTE>(data, data + size));
    return b;
}

Bitmap* Bitmap::FromHICON(const QIcon& icon)
{
    QSize best;
    // Picks the size with the largest area, such as 48 x 48 over 32 x 32. An icon that lists no
    // sizes ends in InvalidParameter.
    for (const QSize& s : icon.availableSizes())
        if (s.width() * s.height() > best.width() * best.height())
            best = s;
    if (icon.isNull() || best.isEmpty()) {
        auto* b = new Bitmap();
        b->m_lastStatus = InvalidParameter;
        return b;
    }
    return new Bitmap(icon.pixmap(best).toImage(), PixelFormat32bppARGB);
}

Status Bitmap::GetHICON(QIcon* icon) const
{
    if (!icon || m_image.isNull())
        return SetStatus(InvalidParameter);
    *icon = QIcon(QPixmap::fromImage(m_image));
    return Ok;
}

Bitmap* Bitmap::Clone(const Rect& r, PixelFormat format) const
{
    const QImage::Format q = ToQImageFormat(format);
    auto* b = new Bitmap();
    // The rectangle must lie wholly inside the image: QImage::copy() would accept one that sticks
    // out and fill the rest with zeros.
    if (m_image.isNull() || q == QImage::Format_Invalid || r.IsEmptyArea() ||
        !Rect(0, 0, m_image.width(), m_image.height()).Contains(r)) {
        b->m_lastStatus = InvalidParameter;
        return b;
    }
    b->m_image = m_image.copy(r.X, r.Y, r.Width, r.Height).convertToFormat(q);
    b->m_format = format;
    return b;
}

Bitmap* Bitmap::Clone(INT x, INT y, INT w, INT h, PixelFormat format) const { return Clone(Rect(x, y, w, h), format); }

Bitmap* Bitmap::Clone(const RectF& r, PixelFormat format) const
{
    // The casts cut off fractions, so an x of 10.9 becomes 10.
    return Clone(Rect(INT(r.X), INT(r.Y), INT(r.Width), INT(r.Height)), format);
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const
{
    if (!color || !m_image.valid(x, y))
        return SetStatus(InvalidParameter);
    // pixel() gives straight ARGB whatever the storage.
    color->SetValue(m_image.pixel(x, y));
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color)
{
    if (!m_image.valid(x, y))
        return SetStatus(InvalidParameter);
    // While locked, the caller may hold a copy that UnlockBits writes back over the rectangle,
    // which would undo a pixel set here.
    if (m_lock)
        return SetStatus(WrongState);
    m_image.setPixel(x, y, color.GetValue());
    return Ok;
}

// Opens a rectangle in one of three ways: in the caller's own buffer, directly in m_image when the
// formats match, or in a temporary buffer of the wanted format. Pixels written to either kind of
// buffer reach the image in UnlockBits.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data)
{
    if (!data || m_image.isNull())
        return SetStatus(InvalidParameter);
    if (m_lock)
        return SetStatus(WrongState);
    const Rect all(0, 0, m_image.width(), m_image.height());
    const Rect r = rect ? *rect : all;
    const QImage::Format q = ToQImageFormat(format);
    if (r.IsEmptyArea() || !all.Contains(r) || q == QImage::Format_Invalid ||
        !(flags & (ImageLockModeRead | ImageLockModeWrite)))
        return SetStatus(InvalidParameter);

    auto lock = std::make_unique<Lock>();
    lock->rect = r;
    lock->flags = flags;
    lock->format = format;
    const int bpp = int(GetPixelFormatSize(format) / 8);
    if (flags & ImageLockModeUserInputBuf) {
        if (!data->Scan0 || std::abs(data->Stride) < r.Width * bpp)
            return SetStatus(InvalidParameter);
        lock->scan0 = static_cast<BYTE*>(data->Scan0);
        lock->stride = data->Stride;
    } else if (q == m_image.format()) {
        lock->direct = true;
        // scanLine() first separates the image from copies that share its pixels, so writes
        // through this address stay in this bitmap.
        lock->scan0 = m_image.scanLine(r.Y) + size_t(r.X) * size_t(bpp);
        lock->stride = INT(m_image.bytesPerLine());
    } else {
        // Rounds the row up to a multiple of 4: 5 pixels at 24 bits are 15 bytes, and (15 + 3) &
        // ~3 gives 16.
        lock->stride = (r.Width * bpp + 3) & ~3;
        lock->buffer.assign(size_t(lock->stride) * size_t(r.Height), 0);
        lock->scan0 = lock->buffer.data();
    }
    // Without the read flag a temporary buffer holds zeros and a user buffer what the caller left
    // there. UnlockBits copies the whole rectangle back, so a write-only caller has to fill all of
    // it.
    if (!lock->direct && (flags & ImageLockModeRead)) {
        const QImage part = m_image.copy(r.X, r.Y, r.Width, r.Height).convertToFormat(q);
        for (int y = 0; y < r.Height; ++y)
            std::memcpy(lock->scan0 + std::ptrdiff_t(y) * lock->stride, part.constScanLine(y), size_t(r.Width * bpp));
    }
    data->Width = UINT(r.Width);
    data->Height = UINT(r.Height);
    data->Stride = lock->stride;
    data->PixelFormat = format;
    data->Scan0 = lock->scan0;
    data->Reserved = 0;
    // Stored last, so an early return leaves the bitmap unlocked. Moving the pointer does not move
    // the buffer, so data->Scan0 stays valid.
    m_lock = std::move(lock);
    return Ok;
}

// Works from the saved lock; data is only tested for null, so changes to its fields have no
// effect. A direct lock has nothing to copy, as the caller wrote into m_image itself.
Status Bitmap::UnlockBits(BitmapData* data)
{
    if (!data)
        return SetStatus(InvalidParameter);
    if (!m_lock)
        return SetStatus(WrongState);
    // Clears m_lock at once, while the local keeps a temporary buffer alive until its rows are
    // copied.
    std::unique_ptr<Lock> lock = std::move(m_lock);
    if (!lock->direct && (lock->flags & ImageLockModeWrite)) {
        const Rect& r = lock->rect;
        const QImage written(lock->scan0, r.Width, r.Height, lock->stride, ToQImageFormat(lock->format));
        const QImage converted = written.convertToFormat(m_image.format());
        const int bpp = m_image.depth() / 8;
        // Copies row by row, because the image's rows can be longer than the rectangle's and the
        // two strides differ.
        for (int y = 0; y < r.Height; ++y)
            std::memcpy(m_image.scanLine(r.Y + y) + size_t(r.X) * size_t(bpp), converted.constScanLine(y),
                        size_t(r.Width * bpp));
    }
    return Ok;
}

} // namespace Gdiplus
