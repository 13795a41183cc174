#include "basekit/AppProfile.h"

#include <QCoreApplication>

std::unique_ptr<QSettings> OpenAppProfile()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Kestsoft",
                                       QCoreApplication::applicationName());
}
