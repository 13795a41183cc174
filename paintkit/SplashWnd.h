#pragma once
// The one splash window of the process: frameless, on top, centred, black
// keyed out, showing a picture with a red status line at its top left. Every
// entry point is static, acts on the single instance and may be called from
// any thread (the window work is done on the GUI thread).

#include "basekit/Handles.h"
#include "basekit/ImageList.h"
#include "win/CriticalSection.h"
#include "win/String.h"
#include "win/Types.h"

#include <QImage>
#include <QWidget>

#include <memory>

class QPainter;

class CSplashWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int DEFAULT_WIDTH = 300;
    static constexpr int DEFAULT_HEIGHT = 330;
    static constexpr UINT TIMER_DOTS = 1;
    // A dot is added every this many ms: a 1 ms timer would fill a line in a
    // tenth of a second, far faster than on the system the period was meant for.
    static constexpr int DOT_PERIOD_MS = 15;
    // Dots are added while the status text is shorter than this (bytes of
    // code page 936).
    static constexpr int MAX_INFO_LENGTH = 100;
    static constexpr ARGB STATUS_COLOR = 0xFFFF0000;

    // The single instance, null when there is no splash window.
    static CSplashWnd* c_pSplashWnd;

    static void SplashScreenShow(const char* imageFile);
    static void LoadImageA(const char* imageFile);
    static void PutSplashInfo(const char* text);
    static void HideSplashScreen();
    static void ShowSplashScreen(UINT bitmapId, const char* title, QWidget* parent);
    static void ShowSplashScreen(const HICON& icon, const char* title, QWidget* parent);
    static void ShowSplashScreen(const char* bitmapFile, const char* title, QWidget* parent);
    // A thread procedure that runs the timer step while the window exists;
    // returns 1 when it is gone.
    static unsigned TimerThread(void* splashWnd);

    // The dot rule: one "." when the text is not empty and shorter than 100.
    static bool AddDot(CString& text);

    CString GetSplashInfo() const;
    bool HasPicture() const { return !m_image.isNull(); }
    const CImageList& GetImageList() const { return m_imgList; }

protected:
    BOOL Create(const QImage& bitmap, DWORD maskColor, const char* title, QWidget* parent);
    BOOL Create(UINT bitmapId, const char* title, QWidget* parent);
    BOOL Create(const HICON& icon, const char* title, QWidget* parent);
    BOOL Create(const char* bitmapFile, const char* title, QWidget* parent);
    BOOL CreateImage(const char* imageFile, const char* title);

    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CSplashWnd();
    ~CSplashWnd() override;

    BOOL CreateWindowOfSize(QSize size, const char* title, QWidget* parent);
    void OnCreate();
    void OnTimerStep();
    bool LoadPicture(const char* imageFile);
    void Draw(QPainter* dc);
    // Runs the call on the GUI thread and waits for it.
    template <class F>
    static void OnGuiThread(F&& call);
    // Makes the instance with one creation member; a failed creation leaves none.
    template <class Maker>
    static void ShowInstance(Maker&& create);
    // The status text in red at (10, 10) with the shared text font.
    static void DrawStatus(QPainter& painter, const CString& text);

    CImageList m_imgList;
    QImage m_image;
    CString m_strInfo;
    mutable CCriticalSection m_csInfo;
    int m_nTimer = 0;
};
