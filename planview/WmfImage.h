#pragma once
// Windows metafiles (WMF) drawn into a bitmap of the metafile's own size,
// since Qt reads none. Enhanced metafiles (EMF) have no reader here.

#include <QImage>

#include <cstddef>

// The picture of a WMF file's bytes, 32-bit ARGB; a null image when they
// are not a WMF that plays, or when its size is beyond kMaxWmfSide. A size
// of more than kMaxWmfPixels is drawn smaller, in its own proportions (a
// header of a few bytes may claim a poster).
QImage RenderWmf(const unsigned char* data, size_t size);
constexpr int kMaxWmfSide = 8192;
constexpr long long kMaxWmfPixels = 1LL << 24;
// Whether the bytes begin like a WMF (placeable or plain) or an EMF.
bool LooksLikeWmf(const unsigned char* data, size_t size);
bool LooksLikeEmf(const unsigned char* data, size_t size);
