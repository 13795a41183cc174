#pragma once
// The user's image layer: pictures placed on the map by their corner points,
// saved as an image-layer file (*.iml). The 2D map's worker renders the
// pictures for the current view (LoadLayerImage); the painting side takes the
// result (GetDispImage).

#include "numerix/Vec.h"
#include "win/CriticalSection.h"
#include "win/Rect.h"
#include "win/String.h"

#include <QImage>

#include <memory>
#include <vector>

namespace Gdiplus {
class Bitmap;
}
class QWidget;

struct LAYER_IMAGE {
    CString name;              // file name without folder
    CString path;
    CVec2Temp<double> lt, br;  // longitude/latitude of the corners
    std::shared_ptr<QImage> image; // decoded on first use
};

class CLayerImage {
public:
    CLayerImage();
    ~CLayerImage();
    CLayerImage(const CLayerImage&) = delete;
    CLayerImage& operator=(const CLayerImage&) = delete;

    // Asks for the opacity of the layer (percent). Non-zero on OK.
    int OptionSet(QWidget* parent = nullptr);
    // Copies the picture rendered last into image (made or resized to fit)
    // when it is newer than the last copy; non-zero when it copied.
    int GetDispImage(Gdiplus::Bitmap*& image);
    // Renders the pictures for a Web Mercator view of that size and centre
    // (longitude, latitude, zoom) when anything changed since the last call.
    // TRUE when it made a new picture.
    BOOL LoadLayerImage(CSize size, CVec3Temp<double> centre);

    // A picture file that decodes; FALSE otherwise (nothing added).
    BOOL AddImage(const char* path, CVec2Temp<double> lt, CVec2Temp<double> br);
    BOOL Open(const char* path);
    BOOL Save(const char* path);
    void Clear();
    CString GetPathName() const { return m_strPath; }
    int GetCount() const;
    // Unlocked: only for a layer no map renders.
    LAYER_IMAGE* GetAt(int i) { return i >= 0 && i < int(m_entries.size()) ? &m_entries[size_t(i)] : nullptr; }
    // An entry's name and corners, read and written under the layer's lock
    // (the map's worker renders them meanwhile); FALSE for no such entry.
    CString GetName(int i) const;
    BOOL GetCorners(int i, CVec2Temp<double>& lt, CVec2Temp<double>& br) const;
    BOOL SetCorners(int i, CVec2Temp<double> lt, CVec2Temp<double> br);
    // Takes the entry out of the layer; FALSE for no such entry.
    BOOL Remove(int i);
    // Call after changing an entry's corners.
    void SetModified();

    static constexpr int IML_VERSION = 1;
    int m_nOpacity = 100; // percent

private:
    mutable CCriticalSection m_cs;
    std::vector<LAYER_IMAGE> m_entries;
    CString m_strPath;
    QImage m_display;
    int m_nVersion = 1;     // bumped by every change of the entries
    int m_nRendered = 0;    // version rendered into m_display
    int m_nCopied = 0;      // render count copied out last
    int m_nRenderCount = 0;
    CSize m_lastSize;
    CVec3Temp<double> m_lastCentre;
};

extern CLayerImage* theImageLayer;
