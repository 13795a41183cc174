#pragma once
// CDlgLineRun: "动态设置", how a polyline's moving marker runs: the run
// record's switches, speed and modes, the marker's colour and width, the
// picture carried along with its alignment point, and the vertex times.

#include "basekit/DialogEx.h"
#include "basekit/ListCtrlEx.h"
#include "win/Rect.h"

class CDILines;
class CStcColor;
class CStcDrawItemRunTime;
class CStcDIPictue;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The time list: row index and the vertex's time.
class CListLineTimes : public CListCtrlEx {
    Q_OBJECT
public:
    explicit CListLineTimes(QWidget* parent = nullptr);
    CString OnGetItemText(LPARAM data, int column) override;
    std::vector<long long> m_vValues; // time_t of each vertex
};

class CDlgLineRun : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 236;
    static constexpr UINT IDC_TIME_EXPAND = 3;
    // The playback clock and its buttons: they act on the playback of every
    // animated item, as the application's playback commands do.
    static constexpr UINT IDC_RUN_TIME = 1261;
    static constexpr UINT IDC_PLAY_START = 1262;
    static constexpr UINT IDC_PLAY_PAUSE = 1263;
    static constexpr UINT IDC_PLAY_STOP = 1264;
    static constexpr UINT IDC_PLAY_SLOWER = 1265;
    static constexpr UINT IDC_PLAY_NORMAL = 1266;
    static constexpr UINT IDC_PLAY_FASTER = 1267;
    static constexpr UINT IDC_PLAY_SPEED = 1268;
    static constexpr const char* TIME_FORMAT = "%y-%m-%d %H-%M-%S";

    CDlgLineRun(CDILines* line, QWidget* parent);
    ~CDlgLineRun() override;

    void OnSelchangeMoveType();
    void OnTimeExpand();
    void OnChangeHot();
    // A step of the spin 1259 (x) or 1260 (y): +1 when position > 0, else -1.
    void OnVScroll(UINT spin, int position);
    void OnDblclkTime();
    void OnItemchangedTime();
    // The line's segment lengths are taken first, so that a line never
    // confirmed with OK runs too.
    void OnPlayStart();
    void OnPlayPause();
    // The clock back to the start and this line's marker to its first vertex.
    void OnPlayStop();
    void OnPlaySpeed(UINT id);
    BOOL OnCommand(UINT id) override;

    // The time of every vertex: the start plus the running sum of the steps.
    static std::vector<long long> TimeValues(unsigned long start, const std::vector<unsigned long>& steps);
    // "%y-%m-%d %H-%M-%S" in local time.
    static CString TimeText(long long value);

    CListLineTimes* m_listTime;
    CStcDIPictue* m_stcPicture;
    long m_nHotX = 0;
    long m_nHotY = 0;
    CStcColor* m_stcColor;
    CStcDrawItemRunTime* m_stcRunTime;
    CDILines* m_pLine;
    int m_nCollapsedWidth = 0;
    int m_nFullWidth = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    // The checks, speed and combos go into the run record at once; false when
    // a number does not parse.
    bool TakeFields(bool report);
    void ShowFields();
    // Start while stopped or paused, pause while running, and the speed factor.
    void ShowPlayState();

    QCheckBox* m_enable;
    QLineEdit* m_speed;
    QLabel* m_speedLabel;
    QComboBox* m_repeat;
    QComboBox* m_moveMode;
    QComboBox* m_width;
    QCheckBox* m_autoDir;
    QCheckBox* m_showPic;
    QLineEdit* m_hotX;
    QLineEdit* m_hotY;
    QSpinBox* m_spinX;
    QSpinBox* m_spinY;
    QPushButton* m_playStart;
    QPushButton* m_playPause;
    QLabel* m_playSpeed;
};
