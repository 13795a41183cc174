#pragma once
// CDlgBatDownload: the batch tile download. Regions come from bound files
// (*.kbd), region files (*.kpy, *.csv) and the polygons of KML/KMZ files;
// with one level range they are downloaded one after the other, each as a
// tile-download job in the work window. Stopping the job stops the queue.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"
#include "win/String.h"

#include <QTimer>

#include <memory>
#include <vector>

class CDlgWorkTileDown;
class QLabel;
class QSpinBox;
class QTreeWidget;

struct BAT_REGION {
    CString name;
    std::vector<CVec2Temp<double>> points; // longitude, latitude
};

// The regions of one file; empty, with the reason in why, when the file
// cannot be read, is of another kind or holds no region.
std::vector<BAT_REGION> ReadBatRegions(const char* path, CString& why);

class CDlgBatDownload : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDC_REGIONS = 1701, IDC_ADD = 1702, IDC_REMOVE = 1703, IDC_FROM = 1704, IDC_TO = 1705,
                          IDC_START = 1706, IDC_STOP = 1707, IDC_STATUS = 1708;
    static constexpr const char* REGION_FILTER =
        "区域文件 (*.kbd;*.kpy;*.csv;*.kml;*.kmz)|*.kbd;*.kpy;*.csv;*.kml;*.kmz||";

    explicit CDlgBatDownload(QWidget* parent = nullptr);
    ~CDlgBatDownload() override;

    // Adds the regions of a file to the list; FALSE (the user told) when it has none.
    BOOL AddRegionFile(const char* path);
    void RemoveRegion(int index);
    void SetLevels(int from, int to);
    // Starts the queue at the first region; FALSE when nothing can start.
    BOOL Start();
    // Stops the running job and the regions after it.
    void StopQueue();

    BOOL IsQueueRunning() const { return m_nCurrent >= 0; }
    // The region downloading now, or -1.
    int CurrentRegion() const { return m_nCurrent; }
    const std::vector<BAT_REGION>& Regions() const { return m_regions; }
    // The outcome of each region in words (empty: not run yet).
    CString RegionState(int index) const;
    CDlgWorkTileDown& Work() { return *m_work; }

    BOOL OnCommand(UINT id) override;

protected:
    void OnOK() override { hide(); }
    void OnCancel() override { hide(); }

private:
    void Build();
    void StartRegion(int index);
    void OnTick();
    void Finish(const CString& status);
    void SetRegionState(int index, const CString& state);
    void EnableControls();

    std::vector<BAT_REGION> m_regions;
    std::unique_ptr<CDlgWorkTileDown> m_work;
    int m_nCurrent = -1;
    QTimer m_timer;
    QTreeWidget* m_list = nullptr;
    QSpinBox* m_from = nullptr;
    QSpinBox* m_to = nullptr;
    QLabel* m_status = nullptr;
};
