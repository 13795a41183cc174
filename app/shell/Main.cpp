// The program KelvarHomeEx.

#include "app/shell/HeapPages.h"
#include "app/shell/KelvarHomeExApp.h"
#include "d3d/SharedContexts.h"

#include "basekit/Trace.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>

#include <unistd.h>

int main(int argc, char** argv)
{
    // First of all, while the heap is still small.
    CHeapPages::UseHugePages();
    // Before the web engine starts (its library is loaded at the first page).
    const BOOL sandboxOff = CKelvarHomeExApp::TurnOffWebSandboxForRoot(::geteuid());
    PrepareSharedOpenGLContexts();
    QApplication application(argc, argv);
    // Qt has set the process locale from the environment; numbers stay C.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setOrganizationName("Kestsoft");
    // The user interface is Chinese whatever the desktop's language: Qt's own
    // buttons and dialogs ("Yes", "Cancel", the file dialog) speak it too.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    CKelvarHomeExApp app;
    if (sandboxOff)
        AfxTraceTime("running as root: the web engine's sandbox is turned off");
    app.RouteExitSignals();
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    int code = 0;
    if (app.InitInstance(args) && !app.IsExitRequested())
        code = QApplication::exec();
    const int exitCode = app.ExitInstance();
    return code ? code : exitCode;
}
