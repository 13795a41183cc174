/*
 * Puts air-quality readings into the weather layer's places and keeps the flag that says whether
 * they are drawn. ParseReply is static and touches only its arguments, so the weather worker
 * thread can call it. The flag is read from the profile once, in the constructor, and written back
 * by Save after OptionSet has changed it.
 */
#include "airwatch/Pm25.h"

#include "opt/RegFile.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

#include <cmath>

CPm25* thePm25 = nullptr;

namespace {
constexpr const char* kShowKey = "Pm25Show";
constexpr int kMaxReadings = 2000;
} // namespace

CPm25::CPm25()
{
    // Without a profile the flag keeps its default of 1.
    if (theRegFile)
        m_bShow = int(theRegFile->GetLong(kShowKey, 1));
}

void CPm25::Save()
{
    if (theRegFile)
        theRegFile->SetLong(kShowKey, m_bShow);
}

BOOL CPm25::ParseReply(const char* data, int size, std::vector<WEATHER_PLACE>& places, CString* why)
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return FALSE;
    };
    if (!data || size <= 0 || size > (1 << 20))
        return fail("空的或过大的回复");
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(data, size));
    const QJsonValue list = doc.object().value("places");
    if (doc.isNull() || !list.isArray())
        return fail("回复不是空气质量数据");
    // Readings go into a copy, and the caller's list is replaced in one step at the end. Places
    // without a reading keep the values they had.
    std::vector<WEATHER_PLACE> out = places;
    int count = 0;
    for (const QJsonValue& item : list.toArray()) {
        // Every item counts towards the limit, including those that are skipped or match no place.
        if (++count > kMaxReadings)
            break;
        const QJsonObject object = item.toObject();
        // A missing number becomes -1, which passes the range check below and is stored as "no
        // reading".
        const double aqi = object.value("aqi").toDouble(-1);
        const double pm25 = object.value("pm25").toDouble(-1);
        if (!std::isfinite(aqi) || !std::isfinite(pm25) || aqi > 1000 || pm25 > 5000)
            continue;
        const QString name = object.value("name").toString();
        const double lon = object.value("lon").toDouble(NAN), lat = object.value("lat").toDouble(NAN);
        WEATHER_PLACE* match = nullptr;
        for (WEATHER_PLACE& place : out)
            if (!name.isEmpty() && QString::fromUtf8(place.name.GetString()) == name) {
                match = &place;
                break;
            }
        // The position is used only when no name matched. The first place inside the box wins, not
        // the nearest: with a place at 116.40, a reading at 116.44 fits and one at 116.46 does
        // not.
        if (!match && std::isfinite(lon) && std::isfinite(lat))
            for (WEATHER_PLACE& place : out)
                if (std::fabs(place.lon - lon) <= MATCH_DEGREES && std::fabs(place.lat - lat) <= MATCH_DEGREES) {
                    match = &place;
                    break;
                }
        if (!match)
            continue;
        match->aqi = aqi >= 0 ? int(std::lround(aqi)) : -1;
        match->pm25 = pm25 >= 0 ? pm25 : -1;
    }
    places = std::move(out);
    return TRUE;
}

int CPm25::OptionSet(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8("空气质量"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* show = new QCheckBox(QString::fromUtf8("在天气图层上显示空气质量指数 (PM2.5)"), &dialog);
    show->setObjectName("airShow");
    show->setChecked(m_bShow != 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(show);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancel and an unchanged box both return 0, so nothing is saved and the caller need not
    // redraw.
    if (dialog.exec() != QDialog::Accepted || int(show->isChecked()) == m_bShow)
        return 0;
    m_bShow = show->isChecked();
    Save();
    return 1;
}
