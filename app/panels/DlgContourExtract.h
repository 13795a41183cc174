#pragma once
// CDlgContourExtract: contour lines over a box of the 2D map: the box
// sampled into an elevation picture, the lines generated at a spacing,
// listed by height and point count, and one of them added to the map as a
// polyline.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"

#include <QSize>

#include <functional>
#include <vector>

class CListCtrlEx;
class CStcDemPreview;
class QLineEdit;
class QSpinBox;

class CDlgContourExtract : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 205;
    static constexpr UINT IDC_VIEW_BOUND = 1527;
    static constexpr UINT IDC_LINES = 1401;
    static constexpr UINT IDC_PREVIEW = 1510;
    static constexpr UINT IDC_SPACING = 1321;
    static constexpr UINT IDC_SAMPLES = 1350;
    static constexpr UINT IDC_SAMPLE = 1024;
    static constexpr UINT IDC_GENERATE = 1035;
    static constexpr UINT IDC_WEST = 1337;
    static constexpr UINT IDC_NORTH = 1338;
    static constexpr UINT IDC_EAST = 1307;
    static constexpr UINT IDC_SOUTH = 1308;
    static constexpr int SPACING_MIN = 10, SPACING_MAX = 2000, SPACING_STEP = 10;
    static constexpr int SAMPLES_MIN = 2, SAMPLES_MAX = 2000;

    // What the dialog asks of the 2D map; by default the program's (the2dMap).
    struct MAP {
        std::function<bool(CVec2Temp<double>& lt, CVec2Temp<double>& br)> viewBound;
        std::function<QSize()> windowSize;
        std::function<int()> zoom;
        std::function<void(const char* name, std::vector<CVec2Temp<double>>& points)> addLines;
    };

    explicit CDlgContourExtract(QWidget* parent = nullptr);
    ~CDlgContourExtract() override;

    void SetMap(MAP map) { m_map = std::move(map); }
    BOOL OnCommand(UINT id) override;
    void OnViewBound();
    void OnSample();
    void OnGenerate();
    // The double click on the selected row.
    void OnDblClickLines();
    // The rows the sample count asks for over a map of that size.
    static int RowsWanted(int samples, const QSize& map);

    CStcDemPreview* GetPreview() const { return m_preview; }
    CListCtrlEx* GetLines() const { return m_list; }

    int m_nSpacing = 10;
    int m_nSamples = 200;
    CVec2Temp<double> m_lt;
    CVec2Temp<double> m_br;

protected:
    BOOL OnInitDialog() override;

private:
    bool TakeFields();
    void ShowFields();
    QLineEdit* Edit(UINT id) const;

    MAP m_map;
    CListCtrlEx* m_list;
    CStcDemPreview* m_preview;
    QSpinBox* m_spin;
};
