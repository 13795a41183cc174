#pragma once
// CDILineNames: a bus line kept as a drawing item (kind 40024): a polyline
// whose vertices are the shifted route, and its stations as small filled
// boxes with their names.
//
// Record: the polyline record, then font, box half-size (int32), box colour
// (Color), int32 station count bounded by the bytes left, the stations.

#include "planview/BUSLINE.h"
#include "planview/DILines.h"

#include "gdiplus/Bstr.h"
#include "paintkit/GdiFont.h"

#include <vector>

class CDILineNames : public CDILines {
public:
    struct LABEL {
        float x = 0;
        float y = 0;
        _bstr_t text;
    };

    CDILineNames();
    // The line's route and stations with its offset added.
    explicit CDILineNames(BUSLINE* line);
    CDILineNames(const CDILineNames& other);
    CDILineNames& operator=(const CDILineNames& other);
    ~CDILineNames() override;

    int Type() const override { return DI_LINENAMES; }
    void Serialize(CArchive& ar) override;
    void SetBound(CVec2Temp<double>& lt, CVec2Temp<double>& br, CSize& size) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    CDI_Base* Clone() override;
    // Writes nothing when there is neither a line nor stations to export;
    // the caller compares the file position and tells the user once.
    void ExportKml(FILE* file) override;
    void Draw(Gdiplus::Graphics* g) override;
    void UpdatePDViewPoints() override;

    std::vector<STATION> m_vStations;
    Gdiplus::Color m_clrBox{0xff000000};
    int m_nBoxHalf = 0; // 0 or less: stations are not exported
    CGdiFont m_font;
    std::vector<Gdiplus::RectF> m_vBoxes;
    std::vector<LABEL> m_vLabels;

private:
    void UpdateDrawTemp();
    void PlaceStation(size_t i, const Gdiplus::PointF& p);
};
