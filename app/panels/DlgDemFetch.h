#pragma once
// CDlgDemFetch: heights from the web elevation store for a point, for a
// segment sampled into points, or for the points of a text file, listed with
// the time the fetch took.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"

#include <QElapsedTimer>

#include <vector>

class CDemPointList;
class QLineEdit;
class QTimer;

class CDlgDemFetch : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 224;
    static constexpr UINT IDC_POINTS = 1402;
    static constexpr UINT IDC_DISTANCE = 1315;
    static constexpr UINT IDC_SAMPLES = 1350;
    static constexpr UINT IDC_AGAIN = 1229;
    static constexpr UINT IDC_SNAP = 1230;
    static constexpr UINT IDC_ELAPSED = 1386;
    static constexpr UINT IDC_LON1 = 1332;
    static constexpr UINT IDC_LAT1 = 1327;
    static constexpr UINT IDC_LON2 = 1333;
    static constexpr UINT IDC_LAT2 = 1328;
    static constexpr UINT IDC_FETCH = 1035;

    explicit CDlgDemFetch(QWidget* parent = nullptr);
    ~CDlgDemFetch() override;

    BOOL OnCommand(UINT id) override;
    void OnFetch();
    // The worker's notice: the list fetch is over.
    void OnFetchDone();
    // The box controls off while imported points are listed.
    void EnableBoxControls(int imported);
    // One row a complete (longitude, latitude, height) triple of a box query.
    void AddBoxResults(const std::vector<int>& statuses, const std::vector<float>& values);
    static CString ElapsedText(long long ms);
    bool IsFetching() const;

    CDemPointList* GetList() const { return m_list; }

    int m_nDistance = 90;
    int m_nSamples = 1;
    int m_bAgain = 1;
    int m_bSnap = 0;
    CString m_strElapsed = "00:00:00.000";
    CVec2Temp<double> m_pt1;
    CVec2Temp<double> m_pt2;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;

private:
    bool TakeFields();
    void ShowFields();
    void EndFetch();
    void UpdateElapsed();
    QLineEdit* Edit(UINT id) const;

    CDemPointList* m_list;
    QTimer* m_timer;
    QElapsedTimer m_start;
};
