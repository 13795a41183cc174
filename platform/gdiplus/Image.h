#pragma once
// GDI+ images over QImage. A Bitmap keeps its pixels in the layout GDI+
// gives them out in: 32bppARGB and 32bppPARGB as B, G, R, A bytes,
// 32bppRGB as B, G, R, 0xFF, 24bppRGB as B, G, R; rows padded to 4 bytes.
// Decoding and encoding go by Qt's image plug-ins; GIF files are written
// through FreeImage, EXIF tags of JPEG files through libexif.

#include "gdiplus/GdiplusTypes.h"

#include <QImage>
#include <map>
#include <memory>
#include <vector>

class QIcon;

namespace Gdiplus {

// Encoders, known by their GDI+ class ids and MIME types.
struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName;
    const WCHAR* DllName;
    const WCHAR* FormatDescription;
    const WCHAR* FilenameExtension;
    const WCHAR* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

Status GetImageEncodersSize(UINT* numEncoders, UINT* size);
Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);
Status GetImageDecodersSize(UINT* numDecoders, UINT* size);
Status GetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders);

enum EncoderParameterValueType {
    EncoderParameterValueTypeByte = 1,
    EncoderParameterValueTypeASCII = 2,
    EncoderParameterValueTypeShort = 3,
    EncoderParameterValueTypeLong = 4,
};

struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues;
    ULONG Type;
    void* Value;
};

struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[1];
};

// JPEG quality 0..100 (a Long value).
extern const GUID EncoderQuality;
// The file formats an image was decoded from (GetRawFormat).
extern const GUID ImageFormatMemoryBMP;
extern const GUID ImageFormatBMP;
extern const GUID ImageFormatEMF;
extern const GUID ImageFormatWMF;
extern const GUID ImageFormatJPEG;
extern const GUID ImageFormatPNG;
extern const GUID ImageFormatGIF;
extern const GUID ImageFormatTIFF;
extern const GUID FrameDimensionTime;
extern const GUID FrameDimensionPage;

class Image {
public:
    Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    virtual ~Image();

    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    // The stand-in for FromStream: decodes a copy of the bytes. The object
    // carries a failure status when they do not decode.
    static Image* FromMemory(const BYTE* data, size_t size, BOOL useEmbeddedColorManagement = FALSE);

    Image* Clone() const;
    Status GetLastStatus() const
    {
        Status s = m_lastStatus;
        m_lastStatus = Ok;
        return s;
    }

    ImageType GetType() const { return m_image.isNull() ? ImageTypeUnknown : ImageTypeBitmap; }
    UINT GetWidth() const { return UINT(m_image.width()); }
    UINT GetHeight() const { return UINT(m_image.height()); }
    PixelFormat GetPixelFormat() const { return m_format; }
    // The format of the file the image came from; MemoryBMP for bitmaps made in memory.
    Status GetRawFormat(GUID* format) const;
    REAL GetHorizontalResolution() const { return 96.0f; }
    REAL GetVerticalResolution() const { return 96.0f; }

    Status Save(const WCHAR* filename, const CLSID* encoder, const EncoderParameters* params = nullptr);
    // The stand-in for saving into a stream: the encoded bytes go into out.
    Status Save(std::vector<BYTE>& out, const CLSID* encoder, const EncoderParameters* params = nullptr);

    Image* GetThumbnailImage(UINT width, UINT height);
    Status RotateFlip(RotateFlipType type);

    UINT GetPropertyCount() const { return UINT(m_properties.size()); }
    Status GetPropertyIdList(UINT count, PROPID* list) const;
    UINT GetPropertyItemSize(PROPID id) const;
    // Fills buffer (GetPropertyItemSize bytes): the item, then its value.
    Status GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) const;
    Status SetPropertyItem(const PropertyItem* item);
    Status RemovePropertyItem(PROPID id);

    UINT GetFrameDimensionsCount() const { return m_image.isNull() ? 0 : 1; }
    Status GetFrameDimensionsList(GUID* ids, UINT count) const;
    UINT GetFrameCount(const GUID* dimension) const;
    Status SelectActiveFrame(const GUID* dimension, UINT index);

    // The pixels as Qt holds them (for drawing and tests).
    const QImage& ToQImage() const { return m_image; }
    // The same pixels in the form Qt draws fastest: small straight-alpha
    // pictures (icons, pins) keep a premultiplied copy, made again when the
    // pixels change; everything else is the image itself.
    const QImage& DrawingPixels() const;
    QImage& Pixels() { return m_image; }

protected:
    Image() = default;
    Image(const Image& other) = default;
    void LoadFromBytes(const std::vector<BYTE>& bytes);
    Status SetStatus(Status s) const
    {
        if (s != Ok)
            m_lastStatus = s;
        return s;
    }

    struct Property {
        WORD type;
        std::vector<BYTE> value;
    };

    QImage m_image;
    PixelFormat m_format = PixelFormatUndefined;
    std::vector<QImage> m_frames; // every frame of a multi-frame file
    std::map<PROPID, Property> m_properties;
    GUID m_rawFormat{};
    mutable Status m_lastStatus = Ok;
    mutable QImage m_drawCache;
    mutable qint64 m_drawCacheKey = 0;
};

class Bitmap : public Image {
public:
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    // Over the caller's pixels, which must outlive the bitmap.
    Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
    Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    // A copy of Qt pixels (32bppARGB, or the format given).
    explicit Bitmap(const QImage& image, PixelFormat format = PixelFormat32bppARGB);
    ~Bitmap() override;

    static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromMemory(const BYTE* data, size_t size, BOOL useEmbeddedColorManagement = FALSE);
    // The largest picture of the icon, 32bppARGB; a failure status for a null icon.
    static Bitmap* FromHICON(const QIcon& icon);

    Bitmap* Clone(const Rect& rect, PixelFormat format) const;
    Bitmap* Clone(INT x, INT y, INT width, INT height, PixelFormat format) const;
    Bitmap* Clone(const RectF& rect, PixelFormat format) const;

    Status GetPixel(INT x, INT y, Color* color) const;
    Status SetPixel(INT x, INT y, const Color& color);
    Status SetResolution(REAL, REAL) { return Ok; }
    // The stand-in for an icon handle made from the bitmap.
    Status GetHICON(QIcon* icon) const;

    // GDI+'s rules: the rectangle must lie inside the bitmap; one lock at a
    // time (WrongState otherwise); with ImageLockModeUserInputBuf the caller
    // gives Scan0 and Stride. Pixels in another format than the bitmap's are
    // converted in and out.
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);

private:
    friend class Image;
    Bitmap() = default;
    Bitmap(const Bitmap& other);

    struct Lock {
        Rect rect;
        UINT flags = 0;
        PixelFormat format = PixelFormatUndefined;
        std::vector<BYTE> buffer;
        BYTE* scan0 = nullptr;
        INT stride = 0;
        bool direct = false;
    };
    std::unique_ptr<Lock> m_lock;
};

// The Qt format that holds a GDI+ pixel format; Format_Invalid when none.
QImage::Format ToQImageFormat(PixelFormat format);

} // namespace Gdiplus
