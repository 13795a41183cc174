#pragma once
// The elevation export of a region: the heights of theSrtm at the centres of
// the cells of the region's box at the sample step (111319.49 metres a
// degree on both axes; cells whose centre lies outside the region's polygon
// get no data, -9999) into a grid file: a GeoTIFF of 32-bit floats with its
// world file (".tfw") and ".prj" for COption::CONTOUR_OUTPUT::m_nMethod 0, a
// Surfer grid (Surfer 7 binary) for 1.
//
// The extraction is kept in the cache folder beside the state file, row by
// row as it goes: a stopped or crashed extraction continues from its next
// row, and the last finished one can be written again (LoadRecent) without
// sampling anew.

#include "jobdesk/StcWork.h"

#include <vector>

class CSRTM;

class CStcWorkDemExport : public CStcWork {
public:
    // Cells of one export at most.
    static constexpr long long MAX_CELLS = 25000000;
    static constexpr float NO_DATA = -9999.0f;
    enum METHOD { METHOD_GEOTIFF = 0, METHOD_SURFER = 1 };

    CStcWorkDemExport();
    ~CStcWorkDemExport() override;

    // The file the next export writes, and its kind (METHOD).
    void SetOutput(const char* path, int method);
    CString GetOutput() const { return m_strPath; }
    // Starts the export of the region (longitude/latitude points, the polygon
    // or the box of two corners) or of the box lt-br, every step metres.
    // FALSE, with the reason in GetMessage, without an output, without cells
    // or with too many.
    BOOL SetExportBound(const std::vector<CVec2Temp<double>>& points, float step);
    BOOL SetExportBound(const CVec2Temp<double>& lt, const CVec2Temp<double>& br, float step);
    // Non-zero while a job runs or while the last extraction (finished or
    // stopped) is kept.
    BOOL Continue();
    // The last extraction into the output set now: a stopped one samples on
    // from its next row first. FALSE (GetMessage) when there is none.
    BOOL LoadRecent();

    // Where the heights come from (default theSrtm).
    void SetSrtm(CSRTM* srtm) { m_pSrtm = srtm; }
    int GetColumns() const { return m_nCols; }
    int GetRows() const { return m_nRows; }

    // Writes a grid of rows x cols heights (row 0 north) whose north-west
    // corner is (west, north), step degrees a cell.
    static BOOL WriteGrid(const char* path, int method, const std::vector<float>& heights, int cols, int rows,
                          double west, double north, double step, CString& why);

protected:
    int Run() override;
    BOOL ContinueSaved() override;
    const char* StateName() const override { return "demexport"; }

private:
    BOOL Start(const std::vector<CVec2Temp<double>>& points, double stepMetres);
    BOOL Begin(const char* verb);
    void Save();
    CString HeightsPath() const;

    CSRTM* m_pSrtm = nullptr;
    CString m_strPath;
    int m_nMethod = METHOD_GEOTIFF;
    std::vector<CVec2Temp<double>> m_points;
    double m_fStepMetres = 90;
    double m_fStep = 0; // degrees
    double m_fWest = 0, m_fNorth = 0;
    int m_nCols = 0, m_nRows = 0;
    int m_nNextRow = 0;
};
