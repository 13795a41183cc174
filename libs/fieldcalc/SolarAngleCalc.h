#pragma once
// The sun's elevation and azimuth, and sunrise, noon and sunset, for the map
// centre (or a typed position) at a chosen date, time and time zone.

#include "basekit/DialogEx.h"

#include <QDateTime>

class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;

// Opens the dialog modally at the active view's centre.
void SolarAngleCalc();

class CDlgSolarAngle : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 340;
    static constexpr UINT HELP_ID = 10139;
    static constexpr UINT IDC_LONGITUDE = 3401;
    static constexpr UINT IDC_LATITUDE = 3402;
    static constexpr UINT IDC_TIME = 3403;
    static constexpr UINT IDC_ZONE = 3404;
    static constexpr UINT IDC_ELEVATION = 3405;
    static constexpr UINT IDC_AZIMUTH = 3406;
    static constexpr UINT IDC_SUNRISE = 3407;
    static constexpr UINT IDC_NOON = 3408;
    static constexpr UINT IDC_SUNSET = 3409;

    // zoneHours: east of UTC; time: the local time in that zone.
    CDlgSolarAngle(double lon, double lat, const QDateTime& localTime, double zoneHours, QWidget* parent = nullptr);

    void SetPlace(double lon, double lat);
    void SetTime(const QDateTime& localTime, double zoneHours);
    // Reads the fields and fills the results.
    void Calculate();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QDoubleSpinBox* m_lon;
    QDoubleSpinBox* m_lat;
    QDateTimeEdit* m_time;
    QDoubleSpinBox* m_zone;
    QLabel* m_elevation;
    QLabel* m_azimuth;
    QLabel* m_sunrise;
    QLabel* m_noon;
    QLabel* m_sunset;
};
