// The program KelvarHomeEx.

#include "app/shell/KelvarHomeExApp.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Qt has set the process locale from the environment; numbers stay C.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setOrganizationName("Kestsoft");

    CKelvarHomeExApp app;
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    int code = 0;
    if (app.InitInstance(args))
        code = QApplication::exec();
    const int exitCode = app.ExitInstance();
    return code ? code : exitCode;
}
