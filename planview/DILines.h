#pragma once
// CDILines: a line of longitude/latitude vertices with an optional altitude
// per vertex, drawn with optional vertex marks, and able to carry a moving
// marker along itself (RUN_ITEM) that the 2D map's playback worker advances.
// The base of the polygon, the region selection and the bus route.
//
// Record: base, run state, vertices, line width, line colour, vertex width,
// vertex colour, altitudes.

#include "planview/DI_Base.h"

#include "d3d/D3DXMath.h"
#include "gdiplus/GdiplusTypes.h"
#include "numerix/Vec.h"
#include "win/Rect.h"
#include "win/String.h"

#include <memory>
#include <vector>

namespace Gdiplus {
class Image;
}

class CDILines : public CDI_Base {
public:
    // The moving marker.
    class RUN_ITEM {
    public:
        enum { MOVE_UNIFORM = 0, MOVE_POINTS = 1, MOVE_TIMES = 2 };

        RUN_ITEM();
        ~RUN_ITEM();
        // A copy loads its own picture again from the path.
        RUN_ITEM(const RUN_ITEM& other);
        RUN_ITEM& operator=(const RUN_ITEM& other);

        // Segment lengths (km) and their total.
        void SetLines(std::vector<CVec2Temp<double>>& vertices);
        // Uniform mode: the segment the marker is on at the playback time,
        // the distance (km) travelled on it and the direction of the pass.
        void CalcPos(int& index, float& offset, int& backward);
        // Recorded-times mode: the current vertex at the playback time.
        void MovePos();
        void Draw(Gdiplus::Graphics* g);
        // Non-zero when a picture is held afterwards.
        int LoadPicture(const char* path);
        void Serialize(CArchive& ar);
        Gdiplus::Image* GetPicture() const { return m_pImage.get(); }

        int m_bEnable = 0;
        float m_fSpeed = 1000;
        int m_nRepeat = 0; // 0 "不重复", 1 "重新开始", 2 "往返"
        Gdiplus::Color m_clrColor{0xff0000ff};
        int m_nWidth = 4;
        int m_nMoveMode = MOVE_UNIFORM;
        int m_bAutoDir = 0;
        int m_bShowPic = 0;
        CString m_strPicture;
        CPoint m_ptAlign{0, 0};
        std::vector<unsigned long> m_vTimes; // seconds to each vertex from the one before
        unsigned long m_nStartTime = 0;      // earliest vertex time (time_t)
        std::vector<float> m_vLengths;       // km from vertex i to i + 1
        float m_fTotal = 0;
        CVec2Temp<double> m_vPos{0, 0};
        Gdiplus::PointF m_ptPos{0, 0};
        double m_dAngle = 0; // degrees
        unsigned long m_nLastTime = 0;
        int m_nCurrent = 0;

    private:
        std::unique_ptr<Gdiplus::Image> m_pImage;
    };

    // The run state, made by its first change: most lines never run, and a
    // line holds thousands of others beside it. Until it is made it reads as
    // a new RUN_ITEM; copies carry it as RUN_ITEM's copy does.
    class RUN_STATE {
    public:
        RUN_STATE() = default;
        RUN_STATE(const RUN_STATE& other);
        RUN_STATE& operator=(const RUN_STATE& other);
        RUN_STATE(RUN_STATE&&) noexcept = default;
        RUN_STATE& operator=(RUN_STATE&&) noexcept = default;
        ~RUN_STATE();

        const RUN_ITEM* operator->() const { return m_pItem ? m_pItem.get() : &Idle(); }
        const RUN_ITEM& operator*() const { return *operator->(); }
        // The state to change, made when it is not there yet.
        RUN_ITEM& Edit();
        bool IsMade() const { return m_pItem != nullptr; }

    private:
        static const RUN_ITEM& Idle();
        std::unique_ptr<RUN_ITEM> m_pItem;
    };

    // The vertex indexes where the drawn line breaks, made by the first
    // break: almost no line crosses ±180, and a list of none held a vector
    // in every line (an import makes hundreds of thousands). Copies copy
    // the list.
    class BREAKS {
    public:
        BREAKS() = default;
        BREAKS(const BREAKS& other) : m_pList(other.m_pList ? std::make_unique<std::vector<int>>(*other.m_pList) : nullptr) {}
        BREAKS& operator=(const BREAKS& other)
        {
            if (this != &other)
                m_pList = other.m_pList ? std::make_unique<std::vector<int>>(*other.m_pList) : nullptr;
            return *this;
        }
        BREAKS(BREAKS&&) noexcept = default;
        BREAKS& operator=(BREAKS&&) noexcept = default;

        const std::vector<int>& List() const;
        void clear() { m_pList.reset(); }
        void push_back(int index);
        std::vector<int>::const_iterator begin() const { return List().begin(); }
        std::vector<int>::const_iterator end() const { return List().end(); }

    private:
        std::unique_ptr<std::vector<int>> m_pList;
    };

    CDILines();
    CDILines(std::vector<CVec2Temp<double>>& vertices, std::vector<float>* altitudes, const char* name);
    CDILines(std::vector<CVec3Temp<double>>& points, const char* name);
    CDILines(const char* name, std::vector<CVec2Temp<double>>& vertices, float altitude);
    CDILines(const CDILines&) = default;
    CDILines& operator=(const CDILines&) = default;
    ~CDILines() override;

    int Type() const override { return DI_LINES; }
    void Serialize(CArchive& ar) override;
    int operator==(CDI_Base* other) override;
    void GetDetailInfo(char* out) override;
    void SetKmlStyle(_kml_style_id* style) override;
    void SetCoord(CVec2Temp<double>& point) override;
    void SetBound(CVec2Temp<double>& lt, CVec2Temp<double>& br, CSize& size) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    int IsPicked(CPoint& point) override;
    int Run() override;
    void Stop() override;
    void RunStepMove(int steps) override;
    CDI_Base* Clone() override;
    // Writes nothing when the line has neither a line nor vertex marks; the
    // caller compares the file position and tells the user once.
    void ExportKml(FILE* file) override;
    void Draw(Gdiplus::Graphics* g) override;
    void CalcBound() override;
    void GetTrackerRect(CRect& out) override;
    // An altitude of CSRTM::NO_DATA (-9999) takes the ground height there.
    void AddPoint(CVec2Temp<double> point, float altitude) override;
    void DeleteSelectedPoint() override;
    CVec2Temp<double> GetSelectedPoint() override;
    // The vertex count.
    int GetPoints(std::vector<CVec2Temp<double>>& out) override;
    void SetSelectedCoord(CVec2Temp<double> point) override;
    void UpdatePDViewPoints() override;

    void GetCenter(CVec3Temp<double>& out);
    void DeletePoint(int index);
    void SelectPoint(int index);
    int GetSelected() const { return m_nSelected; }
    Gdiplus::PointF* GetLastDrawPoint();
    void SetCoords(std::vector<CVec2Temp<double>>& vertices);
    void ClearCoords();
    void GetElvations(std::vector<CVec3Temp<double>>& out);
    void UpdateElevation();
    // (longitude, latitude, metres) every step km along the line, and at each vertex.
    void GetAltitudeByLine(std::vector<D3DXVECTOR3>& out, float step);
    void DeleteSamePoints(float unused);
    void Move(int dx, int dy, float zoom);
    void Scale(CVec2Temp<double> centre, float sx, float sy);
    // Per-vertex times in seconds; appends to the time steps.
    void SetTimes(std::vector<unsigned long>& times);
    // Vertex indexes where the drawn line is broken (it crosses ±180 there).
    void CalcBreaks();

    std::vector<CVec2Temp<double>> m_vCoords;
    std::vector<float> m_vAltitudes; // metres; may be empty or shorter than the vertices
    Gdiplus::Color m_clrLine{0xff00ff00};
    int m_nLineWidth = 1;
    Gdiplus::Color m_clrPoint{0xffff0000};
    int m_nPointWidth = 1;
    int m_nOwner = 0; // the boundary tree's record id
    int m_nSelected = -1;
    RUN_STATE m_runItem;
    std::vector<Gdiplus::PointF> m_vPoints; // client pixels of the last projection; empty before it
    BREAKS m_vBreaks;
    int m_bOnePixel = 0;

protected:
    // The segment test of IsPicked with hit distance r (pixels); closed adds
    // the segment from the last screen point back to the first.
    int PickSegments(const CPoint& point, float r, bool closed);
    // The KML placemark of the line itself (its route and playback share it).
    void ExportKmlLine(FILE* file, const CString& name) const;
    // The profile defaults of lines.
    void LoadDefaults();
    // Bound, view points, zoom range, breaks.
    void AfterVertices();
};
