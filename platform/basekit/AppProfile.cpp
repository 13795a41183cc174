/*
 * Reads and writes single numbers in the user's INI file, each call opening its own QSettings and
 * addressing the value as section/key.
 */
#include "basekit/AppProfile.h"

#include <QCoreApplication>

std::unique_ptr<QSettings> OpenAppProfile()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Kestsoft",
                                       QCoreApplication::applicationName());
}

double GetProfileDouble(const char* section, const char* key, double def)
{
    const auto profile = OpenAppProfile();
    bool ok = false;
    const double value =
        profile->value(QString::fromUtf8(section) + "/" + QString::fromUtf8(key)).toDouble(&ok);
    return ok ? value : def;
}

int WriteProfileDouble(const char* section, const char* key, double value)
{
    auto profile = OpenAppProfile();
    profile->setValue(QString::fromUtf8(section) + "/" + QString::fromUtf8(key), value);
    // setValue only changes the copy in memory; sync writes it out now, so that status can report
    // a failed write.
    profile->sync();
    return profile->status() == QSettings::NoError ? 1 : 0;
}
