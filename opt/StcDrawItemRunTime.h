#pragma once
// The playback clock of animated drawing items: a strip of seven-segment
// digits, redrawn every 40 ms, with the caption "播放时间" under it when the
// control is high enough. The number of fields is the option
// COption::DRAW_ITEM::m_nTimeDisplay (0 shows nothing).

#include "basekit/ImageList.h"
#include "win/Types.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QPainter;

class CStcDrawItemRunTime : public QWidget {
    Q_OBJECT
public:
    // The digit bitmap: 13 cells of 13 x 23, digits 0-9, colon, dash, empty cell.
    static constexpr UINT IDB_RUNTIME_DIGITS = 197;
    static constexpr int DIGIT_WIDTH = 13;
    static constexpr int DIGIT_HEIGHT = 23;
    static constexpr int DIGIT_COUNT = 13;
    static constexpr int CELL_COLON = 10;
    static constexpr int CELL_DASH = 11;
    static constexpr int CELL_EMPTY = 12;
    static constexpr int MAX_FIELDS = 6;
    static constexpr UINT TIMER_REFRESH = 5;
    static constexpr int REFRESH_PERIOD_MS = 40;
    // Higher than this, the lower half shows the caption.
    static constexpr int CAPTION_MIN_HEIGHT = 46;

    explicit CStcDrawItemRunTime(QWidget* parent = nullptr);
    ~CStcDrawItemRunTime() override;

    // Width of the strip for n fields (0 for no field).
    static int GetStripWidth(int fields);
    // The cell images of the strip from left to right for n fields (1 to 6;
    // more count as 6, 0 or less give none) and a time in milliseconds.
    static std::vector<int> GetCells(int fields, std::uint64_t ms);
    // Where the strip goes in a client area of that size.
    static QPoint GetStripOrigin(QSize client, int fields);
    // Bitmap 197, drawn here: bright green segments over dim green unlit ones on black.
    static QImage MakeDigitBitmap();

    CImageList m_imgDigits;

protected:
    int OnCreate();
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void OnEraseBkgnd(QPainter* dc);

    // The clock and the option, read at every draw.
    virtual std::uint64_t GetPlayTime() const;
    virtual int GetTimeDisplay() const;

private:
    void OnDraw(QPainter* dc);

    int m_nTimer = 0;
};
