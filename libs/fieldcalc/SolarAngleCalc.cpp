/*
 * Shows the sun's elevation, azimuth and day times for a place and moment, and refreshes them when
 * an input changes. SolarAngleCalc takes the starting place from the active view and the time and
 * zone from the computer, then runs the dialog modally. The input fields are the dialog's working
 * state: Calculate reads them, converts the local time to UTC seconds, asks CSolarPosition for the
 * results and writes the labels.
 */
#include "fieldcalc/SolarAngleCalc.h"

#include "fieldcalc/SolarPosition.h"

#include "basekit/AppHelp.h"
#include "planview/ChildView.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace {

QDoubleSpinBox* NewNumber(double low, double high, int decimals, UINT id, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    // Setting the range before the decimals loses nothing here, because the bounds passed in are
    // whole numbers.
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setObjectName(ControlName(id));
    return box;
}

QLabel* NewResult(UINT id, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(ControlName(id));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// "hh:mm" of a UTC moment in the zone.
QString LocalClock(double utcSeconds, double zoneHours)
{
    // Rounds to the nearest minute, so 23:59:40 becomes minute 1440 and is shown as 00:00.
    const qint64 minutes = qint64(std::llround((utcSeconds + zoneHours * 3600) / 60));
    // The remainder of a negative number is negative in C++, which happens for moments before
    // 1970: -30 becomes 1410, or 23:30.
    const qint64 inDay = ((minutes % 1440) + 1440) % 1440;
    return QString::asprintf("%02d:%02d", int(inDay / 60), int(inDay % 60));
}

} // namespace

void SolarAngleCalc()
{
    // Starting position when there is no active view.
    double lon = 116.39, lat = 39.9;
    if (theActiveView) {
        const CVec3Temp<double> centre = theActiveView->GetViewCenter();
        lon = centre.x;
        lat = centre.y;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Qt gives the offset in seconds east of UTC; 28800 becomes zone 8.
    CDlgSolarAngle dialog(lon, lat, now, now.offsetFromUtc() / 3600.0, theActiveView ? theActiveView->GetWnd() : nullptr);
    dialog.DoModal();
}

CDlgSolarAngle::CDlgSolarAngle(double lon, double lat, const QDateTime& localTime, double zoneHours, QWidget* parent)
    : CDialogEx(IDD, parent)
{
    setWindowTitle(QString::fromUtf8("太阳高度角"));
    auto* form = new QFormLayout;
    m_lon = NewNumber(-180, 180, 6, IDC_LONGITUDE, this);
    m_lat = NewNumber(-90, 90, 6, IDC_LATITUDE, this);
    m_time = new QDateTimeEdit(this);
    m_time->setObjectName(ControlName(IDC_TIME));
    m_time->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    m_time->setCalendarPopup(true);
    m_zone = NewNumber(-12, 14, 2, IDC_ZONE, this);
    m_elevation = NewResult(IDC_ELEVATION, this);
    m_azimuth = NewResult(IDC_AZIMUTH, this);
    m_sunrise = NewResult(IDC_SUNRISE, this);
    m_noon = NewResult(IDC_NOON, this);
    m_sunset = NewResult(IDC_SUNSET, this);
    form->addRow(QString::fromUtf8("经度"), m_lon);
    form->addRow(QString::fromUtf8("纬度"), m_lat);
    form->addRow(QString::fromUtf8("时间"), m_time);
    form->addRow(QString::fromUtf8("时区 (东为正)"), m_zone);
    form->addRow(QString::fromUtf8("高度角"), m_elevation);
    form->addRow(QString::fromUtf8("方位角"), m_azimuth);
    form->addRow(QString::fromUtf8("日出"), m_sunrise);
    form->addRow(QString::fromUtf8("正午"), m_noon);
    form->addRow(QString::fromUtf8("日落"), m_sunset);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgSolarAngle::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The fields are filled before the signals are connected, so the constructor calculates once
    // with complete input instead of after each field. Later calls to SetPlace or SetTime refresh
    // the results through those signals.
    SetPlace(lon, lat);
    SetTime(localTime, zoneHours);
    for (QDoubleSpinBox* box : {m_lon, m_lat, m_zone})
        connect(box, &QDoubleSpinBox::valueChanged, this, &CDlgSolarAngle::Calculate);
    connect(m_time, &QDateTimeEdit::dateTimeChanged, this, &CDlgSolarAngle::Calculate);
    Calculate();
}

void CDlgSolarAngle::SetPlace(double lon, double lat)
{
    m_lon->setValue(lon);
    m_lat->setValue(lat);
}

void CDlgSolarAngle::SetTime(const QDateTime& localTime, double zoneHours)
{
    m_zone->setValue(zoneHours);
    // The wall-clock time as shown, whatever zone the value carries.
    m_time->setDateTime(QDateTime(localTime.date(), localTime.time()));
}

void CDlgSolarAngle::Calculate()
{
    const double lon = m_lon->value(), lat = m_lat->value(), zone = m_zone->value();
    const QDate date = m_time->date();
    const QTime time = m_time->time();
    // Local midnight in UTC plus the time of day: 09:30 in zone 8 is 01:30 UTC on the same date.
    const double utc = CSolarPosition::DayStart(date.year(), date.month(), date.day(), zone) + time.msecsSinceStartOfDay() / 1000.0;
    const SOLAR_POSITION sun = CSolarPosition::At(lon, lat, utc);
    m_elevation->setText(QString::asprintf("%.2f°", sun.elevation));
    m_azimuth->setText(QString::asprintf("%.2f°", sun.azimuth));
    // Takes the calendar date rather than the moment, so changing the time of day leaves sunrise,
    // noon and sunset alone.
    const SUN_DAY day = CSolarPosition::Day(lon, lat, date.year(), date.month(), date.day(), zone);
    // The transit is filled in for all three kinds of day, but rise and set stay 0 on polar days,
    // so they are formatted in the default branch alone.
    m_noon->setText(LocalClock(day.noon, zone));
    switch (day.kind) {
    case SUN_DAY_POLAR_DAY:
        m_sunrise->setText(QString::fromUtf8("极昼 (全天不落)"));
        m_sunset->setText(QString::fromUtf8("极昼 (全天不落)"));
        break;
    case SUN_DAY_POLAR_NIGHT:
        m_sunrise->setText(QString::fromUtf8("极夜 (全天不出)"));
        m_sunset->setText(QString::fromUtf8("极夜 (全天不出)"));
        break;
    default:
        m_sunrise->setText(LocalClock(day.rise, zone));
        m_sunset->setText(LocalClock(day.set, zone));
        break;
    }
}

void CDlgSolarAngle::keyPressEvent(QKeyEvent* event)
{
    // Help is requested just for F1. If the call returns false, the key goes on to the base class
    // like any other.
    if (event->key() == Qt::Key_F1 && AppWinHelp(HELP_ID, HELP_CONTEXT_COMMAND)) {
        event->accept();
        return;
    }
    CDialogEx::keyPressEvent(event);
}
