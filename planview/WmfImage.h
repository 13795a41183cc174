#pragma once
// Windows metafiles (WMF) drawn into a bitmap of the metafile's own size,
// since Qt reads none. Enhanced metafiles (EMF) have no reader here.

#include <QImage>

#include <cstddef>

// The picture of a WMF file's bytes, 32-bit ARGB; a null image when they
// are not a WMF that plays, or when its size is beyond kMaxWmfSide.
QImage RenderWmf(const unsigned char* data, size_t size);
constexpr int kMaxWmfSide = 8192;
// Whether the bytes begin like a WMF (placeable or plain) or an EMF.
bool LooksLikeWmf(const unsigned char* data, size_t size);
bool LooksLikeEmf(const unsigned char* data, size_t size);
