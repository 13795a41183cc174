#pragma once
// CNetStatusBar (theStatusBar): the main window's status bar. Beside the
// framework's message it shows, right to left, the longitude, latitude and
// height under the mouse, the view centre with its level, the GPS device's
// state and position, and the progress of a file download (WM_USER+2 with
// the size of the block just read, 0 after an error). Coordinates follow the
// user's format (COption::m_nCoordFormat: 0 degrees, 1 degrees, minutes and
// seconds). UI thread only, except WM_USER+2, which is posted.

#include "numerix/Vec.h"
#include "win/String.h"
#include "win/Types.h"

#include <QStatusBar>
#include <QTimer>

#include <chrono>

class CComPort;
class QLabel;
class QMainWindow;

class CNetStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr UINT WM_DOWNLOAD = WM_USER + 2;
    // A download pause longer than this starts a new count.
    static constexpr int DOWNLOAD_IDLE_MS = 3000;

    CNetStatusBar();
    ~CNetStatusBar() override;

    // Becomes the frame's status bar (the frame's own one goes).
    BOOL Create(QMainWindow* frame);

    // The point under the mouse: longitude and latitude in degrees, the
    // ground height in metres (shown in the degrees format only: the
    // map sends none in the other).
    void SetMouseCoord(double longitude, double latitude, float metres);
    // The view centre and its level.
    void SetCenterCoord(double longitude, double latitude, int level);
    // The GPS device whose state is shown (kept, not owned); null: none.
    void SetGps(CComPort* gps);
    CComPort* GetGps() const { return m_pGps; }

    // Longitude and latitude in a coordinate format ("116.391234,39.907500";
    // "116°23'28.44\",39°54'27.00\"").
    static CString FormatCoord(double longitude, double latitude, int format);

    CString GetMouseText() const;
    CString GetCenterText() const;
    CString GetGpsText() const;
    CString GetDownloadText() const;
    // Reads the GPS device again: when it tells that its state or position
    // changed (nothing polls it, so an idle program does not wake).
    void RefreshGps();

protected:
    bool event(QEvent* event) override;

private:
    void OnDownloadBlock(int bytes);
    static int CoordFormat();

    QLabel* m_pMouse;
    QLabel* m_pCenter;
    QLabel* m_pGpsText;
    QLabel* m_pDownload;
    CComPort* m_pGps = nullptr;
    long long m_nDownloaded = 0;
    std::chrono::steady_clock::time_point m_lastBlock;
};

// Created by the main frame, deleted by the application; null when the bar
// goes with its frame.
extern CNetStatusBar* theStatusBar;
