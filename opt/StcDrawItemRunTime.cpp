/*
 * Paints an elapsed time as a strip of digit cells taken from one bitmap that is drawn at
 * creation. The timer only asks for repaints; each paint reads the time and the field count anew,
 * so no clock state is kept here. GetCells turns the time into cell indexes, which are also the
 * places of the cells in the bitmap of MakeDigitBitmap. GetStripWidth and GetCells must agree on
 * the number of cells, or the strip is cut or ends in black.
 */
#include "opt/StcDrawItemRunTime.h"

#include "basekit/Timer.h"
#include "opt/Option.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace {

// The seven segments of a 13 x 23 cell: a top, b upper right, c lower right,
// d bottom, e lower left, f upper left, g middle.
constexpr QRect SEGMENTS[7] = {
    QRect(3, 1, 7, 2), QRect(10, 3, 2, 7), QRect(10, 12, 2, 8), QRect(3, 20, 7, 2),
    QRect(1, 12, 2, 8), QRect(1, 3, 2, 7), QRect(3, 10, 7, 2),
};
// Lit segments of the digits 0-9 (bit i = segment i).
constexpr unsigned DIGIT_SEGMENTS[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
constexpr unsigned DASH_SEGMENTS = 0x40;

const QColor LIT(0, 255, 0);
const QColor UNLIT(0, 72, 0);

// Fills all seven segments, dim where the bit is clear, so a mask of 0 still shows a dim figure.
void DrawSegments(QPainter& p, int x, unsigned lit)
{
    for (int i = 0; i < 7; ++i)
        p.fillRect(SEGMENTS[i].translated(x, 0), (lit >> i) & 1 ? LIT : UNLIT);
}

// Two places, units right of tens.
void PushTwoDigits(std::vector<int>& cells, std::uint64_t value)
{
    cells.push_back(int(value % 10));
    cells.push_back(int((value / 10) % 10));
}

} // namespace

CStcDrawItemRunTime::CStcDrawItemRunTime(QWidget* parent) : QWidget(parent)
{
    setObjectName("CStcDrawItemRunTime");
    OnCreate();
}

CStcDrawItemRunTime::~CStcDrawItemRunTime() { m_imgDigits.DeleteImageList(); }

int CStcDrawItemRunTime::OnCreate()
{
    m_imgDigits.Create(MakeDigitBitmap(), DIGIT_WIDTH, 1, RGB(0, 0, 0));
    m_nTimer = startTimer(REFRESH_PERIOD_MS);
    return 0;
}

// Each field takes two digits and a separator, 3 x 13 = 39, less the separator the first field
// lacks. Three fields give 104, the 8 cells of hh:mm:ss.
int CStcDrawItemRunTime::GetStripWidth(int fields)
{
    fields = std::min(fields, MAX_FIELDS);
    return fields > 0 ? 39 * fields - 13 : 0;
}

std::vector<int> CStcDrawItemRunTime::GetCells(int fields, std::uint64_t ms)
{
    fields = std::min(fields, MAX_FIELDS);
    std::vector<int> cells; // from the right end leftwards
    if (fields < 1)
        return cells;
    // Milliseconds are cut, not rounded. With 3 fields, 3725000 ms is 3725 s: 5 s, then 62 min
    // giving 2, then 1 h. Pushed from the right and reversed, that reads 01:02:05. Units above the
    // last field are dropped, so one field shows 75 s as 15.
    const std::uint64_t s = ms / 1000;
    PushTwoDigits(cells, s % 60);
    const std::uint64_t q1 = s / 60;
    if (fields > 1) {
        cells.push_back(CELL_COLON);
        PushTwoDigits(cells, q1 % 60);
    }
    const std::uint64_t q2 = q1 / 60;
    if (fields > 2) {
        cells.push_back(CELL_COLON);
        PushTwoDigits(cells, q2 % 24);
    }
    const std::uint64_t q3 = q2 / 24;
    if (fields > 3) {
        cells.push_back(CELL_EMPTY);
        PushTwoDigits(cells, q3 % 30);
    }
    // A month counts as 30 days and a year as 12 months, so 365 days give 01-00-05 in the date
    // fields. Years past 99 keep their last two digits.
    const std::uint64_t q4 = q3 / 30;
    if (fields > 4) {
        cells.push_back(CELL_DASH);
        PushTwoDigits(cells, q4 % 12);
    }
    if (fields > 5) {
        cells.push_back(CELL_DASH);
        PushTwoDigits(cells, q4 / 12);
    }
    std::reverse(cells.begin(), cells.end());
    return cells;
}

QPoint CStcDrawItemRunTime::GetStripOrigin(QSize client, int fields)
{
    // A strip wider than the client area starts left of it and is cut on both sides: (100 - 104) /
    // 2 = -2.
    const int x = (client.width() - GetStripWidth(fields)) / 2;
    const int y = client.height() > CAPTION_MIN_HEIGHT ? 0 : (client.height() - DIGIT_HEIGHT) / 2;
    return {x, y};
}

QImage CStcDrawItemRunTime::MakeDigitBitmap()
{
    QImage strip(DIGIT_WIDTH * DIGIT_COUNT, DIGIT_HEIGHT, QImage::Format_RGB32);
    strip.fill(Qt::black);
    QPainter p(&strip);
    for (int d = 0; d < 10; ++d)
        DrawSegments(p, d * DIGIT_WIDTH, DIGIT_SEGMENTS[d]);
    const int colon = CELL_COLON * DIGIT_WIDTH;
    p.fillRect(QRect(colon + 5, 6, 3, 3), LIT);
    p.fillRect(QRect(colon + 5, 14, 3, 3), LIT);
    DrawSegments(p, CELL_DASH * DIGIT_WIDTH, DASH_SEGMENTS);
    DrawSegments(p, CELL_EMPTY * DIGIT_WIDTH, 0);
    return strip;
}

std::uint64_t CStcDrawItemRunTime::GetPlayTime() const { return theTimer ? theTimer->m_drawItemRun.GetTime() : 0; }

int CStcDrawItemRunTime::GetTimeDisplay() const { return theOption ? theOption->m_DrawItem.m_nTimeDisplay : 0; }

void CStcDrawItemRunTime::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_nTimer)
        update();
    else
        QWidget::timerEvent(event);
}

void CStcDrawItemRunTime::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    OnEraseBkgnd(&dc);
    OnDraw(&dc);
}

void CStcDrawItemRunTime::OnEraseBkgnd(QPainter* dc)
{
    dc->fillRect(rect(), palette().color(QPalette::Button));
    if (height() <= CAPTION_MIN_HEIGHT)
        return;
    QRect lower = rect();
    // GetStripOrigin moves the strip to the top at the same heights. At height 47 the caption
    // starts at 46 / 2 = 23, just below rows 0 to 22 of the strip.
    lower.setTop(lower.bottom() / 2);
    dc->setFont(parentWidget() ? parentWidget()->font() : font());
    dc->setPen(palette().color(QPalette::ButtonText));
    dc->drawText(lower, Qt::AlignCenter | Qt::TextSingleLine, QString::fromUtf8("播放时间"));
}

void CStcDrawItemRunTime::OnDraw(QPainter* dc)
{
    const int fields = GetTimeDisplay();
    const int width = GetStripWidth(fields);
    // "不显示": no strip at all.
    if (width <= 0)
        return;
    QImage strip(width, DIGIT_HEIGHT, QImage::Format_RGB32);
    strip.fill(Qt::black);
    {
        // Ends with this block, before the strip is itself drawn.
        QPainter mem(&strip);
        const std::vector<int> cells = GetCells(fields, GetPlayTime());
        for (size_t k = 0; k < cells.size(); ++k)
            m_imgDigits.Draw(&mem, cells[k], QPoint(int(k) * DIGIT_WIDTH, 0), ILD_TRANSPARENT);
    }
    // Only the strip is copied: a wider copy would show whatever lies beyond it.
    dc->drawImage(GetStripOrigin(size(), fields), strip);
}
