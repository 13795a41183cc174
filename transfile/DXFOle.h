#pragma once
// CDXFOle: DXF and DWG exchange. Drawing items, contour lines, texts and
// raster images are written into a DXF drawing (a new one, or added to the
// user's drawing under a "_add" name), and the lines and polylines of a
// drawing are read back as drawing items. The drawing is handled here
// directly: no CAD program runs. DWG is read (R2000 only) through GDAL's
// CAD driver; nothing here writes DWG.

#include "transfile/DxfSpool.h"
#include "transfile/DxfText.h"

#include "gdiplus/GdiplusTypes.h"
#include "numerix/Vec.h"
#include "win/String.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDI_Base;
class CDxfEntityReader;

class CDXFOle {
public:
    CDXFOle();
    virtual ~CDXFOle();
    CDXFOle(const CDXFOle&) = delete;
    CDXFOle& operator=(const CDXFOle&) = delete;

    // Export: a new drawing, or, when the file exists and the user answers
    // 是, the file's drawing to add to; 0 on 取消. Import: the drawing (DXF,
    // or DWG R2000) read. 0 with a message naming the file when it cannot be
    // read.
    int Open(const char* path, int exportFlag);
    void AddDrawItem(CDI_Base* item, int targetSystem);
    void AddText(float z, CVec2Temp<double> position, const char* text, Gdiplus::Color color, float height);
    void AddContour(float z, std::vector<CVec2Temp<double>>& points, Gdiplus::Color color, float width,
                    int widthInDegrees);
    // 0 when the image file is missing or unreadable.
    int AddImage(const char* path, double x, double y, double z, double scale);
    void ImportLabels(const char* path, CVec2Temp<double> xRange, CVec2Temp<double> yRange, float unused);
    void ResetTextSize();
    void SetImageFrame(int on);
    // "ImageFrame on ", "ImageFrame off 0 " and "zoom e "; others are traced.
    void SendCommand(const char* command);
    // Appends the model-space lines and polylines as items converted from
    // srcSystem to longitude/latitude; the number of entries in items.
    int GetDrawItems(std::vector<CDI_Base*>& items, int srcSystem);
    // What the last GetDrawItems found: "TYPE count" for each kind of
    // entity, in name order.
    CString Found() const;
    // Writes the drawing (under the "_add" name in add mode) and opens it
    // with the desktop's program for it; "DXF 文件保存失败。" on failure.
    void Save();
    void Close();

    // The path Save wrote last (empty before).
    const CString& SavedPath() const { return m_strSaved; }

    // What opens a saved file (the desktop's program); tests replace it.
    using FILE_OPENER = std::function<void(const char* path)>;
    static FILE_OPENER SetFileOpener(FILE_OPENER opener);

    // DWG: the features of GDAL's CAD driver ("cadgeom_type", "color") as
    // items. Public so that a layer of the same fields can be fed to it.
    static void ReadCadLayer(void* layer, std::vector<CDI_Base*>& items, int srcSystem, int closeCurves);

private:
    void CalcBound();
    void Add2DContour(float z, std::vector<CVec2Temp<double>>& points, Gdiplus::Color color, float width,
                      int widthInDegrees, int closed = 0);
    void Add3DContour(float z, std::vector<CVec2Temp<double>>& points, Gdiplus::Color color, int width);

    // The entity's common head: type, handle, owner, layer, colours; the handle.
    uint64_t EntityHead(CDxfWriter& out, const char* type, std::string_view owner, Gdiplus::Color* color);
    // A point of a new entity, for the extent.
    void Widen(double x, double y, double z);
    std::string NewHandle();
    std::string Encode(const char* utf8) const;
    CString Decode(const std::string& bytes) const;
    bool LoadDrawing(const char* path, bool forAdding);
    // The drawing read to import from: every pair but the entities', whose
    // section is read again, entity by entity, by GetDrawItems.
    bool LoadForReading(const char* path);
    void ReadEntities(CDxfEntityReader& entities, std::vector<CDI_Base*>& items);
    void ZoomExtent();
    void SetRasterFrame(int on);
    std::string ImageDictionary();
    std::string ModelSpaceOwner();

    CDxfText m_drawing;
    // Where the entities of a drawing read to import from begin in its file.
    uint64_t m_nEntitiesOffset = 0;
    int m_bStreamed = 0;
    // The new entities as the text they are saved as, and their extent.
    CDxfSpool m_newEntities;
    double m_dNewMin[3];
    double m_dNewMax[3];
    std::vector<DXF_PAIR> m_newObjects;
    int m_bNewDrawing = 0;
    int m_bOpened = 0;
    int m_bDwg = 0;
    CString m_strPath;
    CString m_strSaved;
    std::vector<CString> m_images;
    uint64_t m_nHandSeed = 1;
    std::string m_modelSpace;
    std::string m_imageDictionary;
    double m_dMin[3] = {0, 0, 0};
    double m_dMax[3] = {0, 0, 0};

    std::map<std::string, size_t> m_found;

    struct DWG;
    std::unique_ptr<DWG> m_dwg;
};
