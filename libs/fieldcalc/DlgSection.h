#pragma once
// CDlgSection: the elevation section of a line item, a modeless window. The
// heights along the line come from the ground heights of the elevation store
// (CDILines::GetAltitudeByLine) at a spacing that gives a few hundred
// samples, drawn as height (metres) over distance (kilometres), with the
// line's length and its lowest and highest point.

#include "basekit/DialogEx.h"
#include "win/String.h"

#include <QPointF>
#include <QRectF>

#include <vector>

class CDI_Base;
class QLabel;

class CDlgSection : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 350;
    static constexpr UINT IDC_PLOT = 3501;
    static constexpr UINT IDC_SUMMARY = 3502;
    // About this many samples along any line.
    static constexpr int SAMPLES = 300;

    struct SAMPLE {
        double km;     // along the line from its first vertex
        double lon, lat;
        float metres;  // CSRTM::NO_DATA where the ground height is unknown
    };

    explicit CDlgSection(QWidget* parent = nullptr);
    ~CDlgSection() override;

    // Shows the section of a polyline or bus route; any other item (or
    // none) empties the window. The window is shown and raised.
    void SetLines(CDI_Base* item);

    const std::vector<SAMPLE>& GetSamples() const { return m_samples; }
    // The line's length along its vertices, km.
    double GetLength() const { return m_dLength; }
    // Indexes of the lowest and highest sample with a height; -1 without one.
    int GetLowest() const { return m_nLowest; }
    int GetHighest() const { return m_nHighest; }
    // The height range of the plot's vertical axis, metres.
    float GetAxisBottom() const { return m_fAxisLow; }
    float GetAxisTop() const { return m_fAxisHigh; }
    // Where a sample lies in the plot widget (pixels), and the plot's area.
    QPointF PointOf(size_t sample) const;
    QRectF PlotArea() const;
    QWidget* GetPlot() const;
    const CString& GetSummary() const { return m_strSummary; }

private:
    class Plot;
    void Summarise();

    std::vector<SAMPLE> m_samples;
    double m_dLength = 0;
    int m_nLowest = -1;
    int m_nHighest = -1;
    float m_fAxisLow = 0;
    float m_fAxisHigh = 1;
    CString m_strName;
    CString m_strSummary;
    Plot* m_plot = nullptr;
    QLabel* m_summary = nullptr;
};
