#pragma once
// CDlgWork: the modeless window of one kind of region job. It shows what the
// job will do, its progress, the counts (done, from the cache, failed, left),
// its speed and the time left, and offers pause, continue and stop. Closing
// the window hides it; the job goes on.

#include "basekit/DialogEx.h"
#include "win/Types.h"

#include <QElapsedTimer>
#include <QTimer>

#include <deque>
#include <utility>

class CStcProgress;
class CStcWork;
class QLabel;
class QPushButton;

// The kind of a work dialog.
enum DW_TYPE : int {
    DW_DEM_DOWN = 0,    // elevation download
    DW_TILE_EXPORT = 1, // mosaic export
    DW_TILE_DOWN = 2,   // tile download
    DW_WEB_EXPORT = 3,  // web export (offline tiles)
    DW_ADDR_DOWN = 4,   // address download
    DW_DEM_EXPORT = 5,  // elevation export
    DW_OFFLINE_MAP = 6, // offline map
};

class CDlgWork : public CDialogEx {
public:
    // Control ids of the window.
    static constexpr UINT IDC_PAUSE = 1601, IDC_CONTINUE = 1602, IDC_STOP = 1603;
    static constexpr UINT IDC_PLAN = 1610, IDC_COUNTS = 1611, IDC_SPEED = 1612, IDC_MESSAGE = 1613,
                          IDC_PROGRESS = 1614;

    explicit CDlgWork(QWidget* parent = nullptr);
    ~CDlgWork() override;

    virtual CStcWork* GetStcWork() = 0;
    virtual DW_TYPE Type() const = 0;

    // Shows the window (raised) with the job's current state.
    void Show();
    // FALSE: the fields show the job's state now (also done by a timer).
    void UpdateData(BOOL save = TRUE);

    BOOL OnCommand(UINT id) override;

protected:
    void OnOK() override { hide(); }
    void OnCancel() override { hide(); }

private:
    void Build();
    CString FormatLeft(double seconds) const;

    QLabel* m_plan = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_speed = nullptr;
    QLabel* m_message = nullptr;
    CStcProgress* m_progress = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_stop = nullptr;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::deque<std::pair<qint64, int>> m_samples; // (ms, steps settled) of the last seconds
};
