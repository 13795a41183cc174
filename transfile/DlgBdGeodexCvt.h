#pragma once
// CDlgBdGeodexCvt (dialog 307, "坐标批量纠正"): corrects points through the
// web coordinate-conversion service whose host (with its scheme) is the
// services.ini key "CoordCorrectHost". 1 to 100 workers "BDGeodexCvt%d"
// request one point at a time; the service shifts a point, the dialog
// applies the opposite shift.
//
// A failed point is asked again after a pause that doubles from 1 s to 30 s,
// and given up after 5 failed requests (it stays in state 3); 20 failed
// requests in a row across the workers end the run with a message. A quit
// request ends a worker's request at once.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"
#include "win/String.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

class CThreadEx;
class CListCtrlEx;
class QLineEdit;
class QPushButton;
class QTimer;

class CDlgBdGeodexCvt : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 307;
    enum : UINT { IDC_LIST = 1380, IDC_THREADS = 1381, IDC_START = 1039, IDC_LOAD = 1024 };
    // Point states, also the images of the item-kind list the rows show.
    enum : int { STATE_DONE = 0, STATE_PENDING = 1, STATE_FAILED = 3 };

    static constexpr const char* SERVICE_KEY = "CoordCorrectHost";
    static constexpr const char* REQUEST_PATH = "/ag/coord/convert?from=2&to=4&x=%f&y=%f";
    static constexpr int REPLY_BUFFER = 1024;
    static constexpr int MAX_POINT_FAILURES = 5;
    static constexpr int MAX_FAILURES_IN_ROW = 20;
    static constexpr int FIRST_PAUSE_MS = 1000;
    static constexpr int LAST_PAUSE_MS = 30000;

    struct POINT_RECORD {
        CVec2Temp<double> pt;
        int state = STATE_PENDING;
    };

    explicit CDlgBdGeodexCvt(QWidget* parent = nullptr);
    ~CDlgBdGeodexCvt() override;

    void SetCoords(std::vector<CVec2Temp<double>>& points);
    int DoModal() override;
    // With ask: copies nothing while a point is uncorrected (and says so),
    // else asks "是否替换原坐标?"; without: copies at once.
    void GetCoords(std::vector<CVec2Temp<double>>& points, int ask);

    BOOL OnCommand(UINT id) override;
    void OnStart();
    void UpdateList();

    // A copy of the records (under their lock).
    std::vector<POINT_RECORD> GetRecords() const;
    int GetThreadCount() const { return m_nThreads; }
    bool IsRunning() const { return !m_threads.empty(); }

    // The service's reply: the x and y values (base64 of a decimal number).
    // False when either is missing, does not decode, is not wholly a number
    // or lies outside -180..180 (x) or -90..90 (y).
    static bool ParseReply(const char* reply, int length, double& x, double& y);
    // RFC 4648 base64 with padding; false on any other text (empty included).
    static bool DecodeBase64(std::string_view text, std::string& out);

    // The pause before a point's next request after failures failed ones.
    // Tests shorten it.
    static void SetPauseScale(double scale);

protected:
    void OnCancel() override;
    BOOL OnInitDialog() override;

private:
    class CListRecords;
    void OnThdCvt(CThreadEx* thread);
    // The next point to work on, or -1 when none is left.
    int TakeNext();
    void StopWorkers();
    void OnTooManyFailures();
    CString ServiceHost() const;

    CListRecords* m_list;
    QLineEdit* m_editThreads;
    QPushButton* m_btnStart;
    QTimer* m_timer;

    mutable std::mutex m_lock; // the records, the queue and the cursor
    std::vector<POINT_RECORD> m_records;
    int m_nThreads;
    std::vector<int> m_queue; // the points this run hands out
    size_t m_nCursor = 0;
    std::atomic<int> m_nFailuresInRow{0};
    std::atomic<bool> m_bGaveUp{false};
    CString m_strHost; // read on the window's thread before the workers start
    // Last: the workers end before anything they use goes.
    std::vector<std::unique_ptr<CThreadEx>> m_threads;
};
