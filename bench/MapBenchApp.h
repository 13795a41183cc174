#pragma once
// The program as the map benchmarks run it: a fresh program folder of its
// own, the offscreen platform, the real main frame and 2D map window, the
// default options with the cache below the program folder, no about box, no
// script window and no map service.

#include "app/shell/KelvarHomeExApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PDView.h"

#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "planview/ChildView.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <unistd.h>

namespace bench {

// Makes the program folder and the platform; call before the QApplication.
inline QTemporaryDir& PrepareProcess()
{
    static QTemporaryDir home(QDir::tempPath() + "/kelvar-bench-XXXXXX");
    setenv("KELVAR_HOME", home.path().toUtf8().constData(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return home;
}

class MapBenchApp : public CKelvarHomeExApp {
public:
    MapBenchApp()
    {
        m_strMutexName.Format("KelvarHomeEx-bench-%d", int(::getpid()));
        m_strQuitEventName.Format("KelvarHomeEx_Quited-bench-%d", int(::getpid()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, PrepareProcess().path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, PrepareProcess().path());
    }
    ~MapBenchApp() override { ExitInstance(); }

    // Starts the program; the 2D map window, or null.
    CPDView* Start()
    {
        std::setlocale(LC_NUMERIC, "C");
        if (!InitInstance({}))
            return nullptr;
        return dynamic_cast<CPDView*>(theActiveView);
    }

    // Resizes the frame until the map window has the client size asked for.
    void SizeMap(CPDView* view, int width, int height)
    {
        GetMainWnd()->show();
        for (int i = 0; i < 4 && (view->width() != width || view->height() != height); ++i) {
            GetMainWnd()->resize(GetMainWnd()->width() + width - view->width(),
                                 GetMainWnd()->height() + height - view->height());
            QCoreApplication::processEvents();
        }
    }

protected:
    int LoadOptions() override
    {
        theOption->m_strCachePath = theOption->m_strExePath + "cache/";
        theOption->m_bMapService = 0;
        CreatePath(theOption->m_strCachePath);
        return 1;
    }
    CMainFrame* NewMainFrame() override
    {
        auto* frame = new CMainFrame;
        frame->m_bScriptWindow = false;
        if (!frame->Create()) {
            delete frame;
            return nullptr;
        }
        return frame;
    }
    void ShowAboutBox() override {}
    void RunOptionsCommand() override {}
};

} // namespace bench
