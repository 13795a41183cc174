/*
 * Turns a line item into a profile of height over distance, with a text summary beneath it.
 * SetLines clears the old section, samples the ground heights along the line, adds up the distance
 * to each sample and hands over to Summarise, which finds the extremes, sets the vertical axis
 * range and writes the text. The plot widget keeps no data of its own: on a repaint it reads the
 * dialog's samples, axis range and indexes, and places them through PointOf. Summarise therefore
 * has to run after the samples are filled and before the plot is repainted.
 */
#include "fieldcalc/DlgSection.h"

#include "geodex/Math.h"
#include "planview/DILines.h"
#include "terrainkit/SRTM.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

constexpr int MARGIN_LEFT = 60, MARGIN_RIGHT = 16, MARGIN_TOP = 16, MARGIN_BOTTOM = 36;
constexpr int TICKS = 5;
const QColor CURVE_COLOR(0, 96, 192);

// Drawing, the search for extremes and PointOf all share this test. NaN differs from NO_DATA, so
// the finite check is needed to keep it out; as a first extreme it would make every later
// comparison false.
bool HasHeight(float metres) { return metres != CSRTM::NO_DATA && std::isfinite(metres); }

// A step of 1, 2 or 5 times a power of ten that cuts the range into about `ticks` parts.
double NiceStep(double range, int ticks)
{
    // Written as a negation so that NaN is caught along with zero and negative ranges before the
    // logarithm.
    if (!(range > 0))
        return 1;
    const double raw = range / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // For a range of 360 and 5 ticks, raw is 72 and power 10; 10, 20 and 50 are too small, so the
    // step is 100.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power)
            return m * power;
    return 10 * power;
}

CString Number(double value, double step)
{
    CString text;
    // The decimals follow the step, not the value: a step of 0.5 prints one decimal, a step of 20
    // none.
    text.Format(step >= 1 ? "%.0f" : step >= 0.1 ? "%.1f" : "%.2f", value);
    return text;
}

} // namespace

// A nested class, so it may read the dialog's private members. The dialog is also its Qt parent,
// which keeps m_owner valid for the widget's life.
class CDlgSection::Plot : public QWidget {
public:
    explicit Plot(CDlgSection* owner) : QWidget(owner), m_owner(owner)
    {
        setMinimumSize(480, 260);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF area = m_owner->PlotArea();
        p.setPen(Qt::black);
        p.drawLine(area.bottomLeft(), area.bottomRight());
        p.drawLine(area.bottomLeft(), area.topLeft());
        const auto& samples = m_owner->m_samples;
        // An empty section shows bare axes. Leaving here also keeps samples.back() below from
        // being called on an empty vector.
        if (samples.empty())
            return;
        // The axes: metres up the left, kilometres along the bottom.
        const double low = m_owner->m_fAxisLow, high = m_owner->m_fAxisHigh;
        // Summarise keeps the axis range at 1 or more, so the divisions by high - low are defined.
        const double hStep = NiceStep(high - low, TICKS);
        // Starts at the first multiple of the step inside the axis: from 120 to 480 with step 100
        // the ticks are 200, 300 and 400. The small tolerance keeps a top tick that rounding has
        // pushed just past the end.
        for (double h = std::ceil(low / hStep) * hStep; h <= high + 1e-9; h += hStep) {
            const double y = area.bottom() - (h - low) / (high - low) * area.height();
            p.drawLine(QPointF(area.left() - 4, y), QPointF(area.left(), y));
            p.drawText(QRectF(0, y - 8, area.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                       Q(Number(h, hStep).GetString()));
        }
        const double length = std::max(samples.back().km, 1e-9);
        const double kStep = NiceStep(length, TICKS);
        for (double k = 0; k <= length + 1e-9; k += kStep) {
            const double x = area.left() + k / length * area.width();
            p.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 4));
            p.drawText(QRectF(x - 30, area.bottom() + 5, 60, 14), Qt::AlignHCenter | Qt::AlignTop,
                       Q(Number(k, kStep).GetString()));
        }
        p.drawText(QRectF(0, 0, area.left() - 6, MARGIN_TOP), Qt::AlignRight | Qt::AlignVCenter, Q("米"));
        p.drawText(QRectF(area.right() - 40, height() - 16, 40, 16), Qt::AlignRight | Qt::AlignVCenter, Q("公里"));
        // The curve, broken where there is no height.
        QPainterPath path;
        // True while the previous sample had a height. After a gap the next point starts a new
        // subpath, so heights 5, 6, none, 7 join 5 to 6 and leave 7 unconnected.
        bool open = false;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (!HasHeight(samples[i].metres)) {
                open = false;
                continue;
            }
            const QPointF point = m_owner->PointOf(i);
            if (open)
                path.lineTo(point);
            else
                path.moveTo(point);
            open = true;
        }
        p.setPen(QPen(CURVE_COLOR, 1));
        p.drawPath(path);
        // A lone sample between gaps is still seen.
        for (size_t i = 0; i < samples.size(); ++i)
            if (HasHeight(samples[i].metres))
                p.drawPoint(m_owner->PointOf(i));
        // Switched on after the curve is drawn, so the curve keeps its unblended colour and just
        // the circles are smoothed.
        p.setRenderHint(QPainter::Antialiasing);
        // Both indexes are -1 or both are valid. On a level line they are the same sample, and its
        // circle is red because the test for the highest comes first.
        for (int index : {m_owner->m_nLowest, m_owner->m_nHighest}) {
            if (index < 0)
                continue;
            p.setPen(QPen(index == m_owner->m_nHighest ? Qt::red : Qt::darkGreen, 1));
            p.drawEllipse(m_owner->PointOf(size_t(index)), 4, 4);
        }
    }

private:
    CDlgSection* m_owner;
};

CDlgSection::CDlgSection(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(Q("剖面图"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_plot = new Plot(this);
    m_plot->setObjectName(ControlName(IDC_PLOT));
    // The stretch factor gives extra height to the plot rather than to the summary label.
    layout->addWidget(m_plot, 1);
    m_summary = new QLabel(this);
    m_summary->setObjectName(ControlName(IDC_SUMMARY));
    layout->addWidget(m_summary);
    resize(640, 360);
}

// The plot, label and layout are children of the dialog, so Qt deletes them.
CDlgSection::~CDlgSection() = default;

void CDlgSection::SetLines(CDI_Base* item)
{
    // Resetting comes before the item is examined, so an unsuitable item leaves an empty section.
    // Summarise relies on the indexes starting at -1.
    m_samples.clear();
    m_dLength = 0;
    m_nLowest = m_nHighest = -1;
    m_strName.Empty();
    auto* lines = item && (item->Type() == DI_LINES || item->Type() == DI_LINENAMES) ? dynamic_cast<CDILines*>(item)
                                                                                  : nullptr;
    if (lines && !lines->m_vCoords.empty()) {
        m_strName = lines->m_strName;
        const auto& v = lines->m_vCoords;
        for (size_t i = 1; i < v.size(); ++i)
            m_dLength += CMath::CalculateDistance(v[i - 1].x, v[i - 1].y, v[i].x, v[i].y);
        // A step of zero would give the vertices only; a line of no length is one sample.
        const float step = m_dLength > 0 ? float(m_dLength / SAMPLES) : 0.0f;
        std::vector<D3DXVECTOR3> raw;
        // A 30 km line asks for a step of 30 / 300 = 0.1.
        lines->GetAltitudeByLine(raw, step);
        m_samples.reserve(raw.size());
        // Distance is measured again between neighbouring samples, so the plot does not depend on
        // even spacing. The plot scales by this sum, while the summary reports the length along
        // the vertices.
        double km = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (i > 0)
                km += CMath::CalculateDistance(raw[i - 1].x, raw[i - 1].y, raw[i].x, raw[i].y);
            m_samples.push_back({km, raw[i].x, raw[i].y, raw[i].z});
        }
    }
    Summarise();
    m_plot->update();
    show();
    raise();
}

void CDlgSection::Summarise()
{
    for (size_t i = 0; i < m_samples.size(); ++i) {
        const float h = m_samples[i].metres;
        if (!HasHeight(h))
            continue;
        // Strict comparisons keep the first of several equal heights, and the first known height
        // sets both indexes.
        if (m_nLowest < 0 || h < m_samples[size_t(m_nLowest)].metres)
            m_nLowest = int(i);
        if (m_nHighest < 0 || h > m_samples[size_t(m_nHighest)].metres)
            m_nHighest = int(i);
    }
    if (m_nLowest >= 0) {
        m_fAxisLow = m_samples[size_t(m_nLowest)].metres;
        m_fAxisHigh = m_samples[size_t(m_nHighest)].metres;
        // A level line at 50 m gets an axis from 49 to 51, which also prevents a division by zero
        // in PointOf.
        if (m_fAxisHigh - m_fAxisLow < 1) { // a flat line sits in the middle
            m_fAxisLow -= 1;
            m_fAxisHigh += 1;
        }
    } else {
        m_fAxisLow = 0;
        m_fAxisHigh = 1;
    }
    if (m_samples.empty()) {
        m_strSummary.Empty();
    } else if (m_nLowest < 0) {
        m_strSummary.Format("%s  长度: %.3f 公里  无高程数据", m_strName.GetString(), m_dLength);
    } else {
        const SAMPLE& low = m_samples[size_t(m_nLowest)];
        const SAMPLE& high = m_samples[size_t(m_nHighest)];
        m_strSummary.Format("%s  长度: %.3f 公里  最低: %.0f 米 (%.6f, %.6f) 距起点 %.3f 公里  "
                            "最高: %.0f 米 (%.6f, %.6f) 距起点 %.3f 公里",
                            m_strName.GetString(), m_dLength, low.metres, low.lon, low.lat, low.km, high.metres,
                            high.lon, high.lat, high.km);
    }
    m_summary->setText(Q(m_strSummary.GetString()));
    setWindowTitle(m_strName.IsEmpty() ? Q("剖面图") : Q("剖面图 - ") + Q(m_strName.GetString()));
}

QWidget* CDlgSection::GetPlot() const { return m_plot; }

QRectF CDlgSection::PlotArea() const
{
    // Computed from the current widget size at each call, so resizing needs no bookkeeping. A 640
    // by 300 plot leaves 564 by 248 pixels; the lower bound of 1 holds for a widget smaller than
    // its margins.
    return QRectF(MARGIN_LEFT, MARGIN_TOP, std::max(1, m_plot->width() - MARGIN_LEFT - MARGIN_RIGHT),
                  std::max(1, m_plot->height() - MARGIN_TOP - MARGIN_BOTTOM));
}

QPointF CDlgSection::PointOf(size_t sample) const
{
    const QRectF area = PlotArea();
    // Also covers an empty section, so back() below has an element to return.
    if (sample >= m_samples.size())
        return area.bottomLeft();
    const SAMPLE& s = m_samples[sample];
    const double length = m_samples.back().km;
    const double x = length > 0 ? area.left() + s.km / length * area.width() : area.left();
    // A sample without height is placed on the bottom of the axis; the painting code skips such
    // samples before asking for their position.
    const double h = HasHeight(s.metres) ? s.metres : m_fAxisLow;
    // Widget y grows downwards, hence the subtraction from the bottom. On an axis from 120 to 480,
    // a height of 300 lands halfway up.
    const double y = area.bottom() - (h - m_fAxisLow) / (m_fAxisHigh - m_fAxisLow) * area.height();
    return {x, y};
}
