#pragma once
// The plug-in's snapshot mosaic ("ThreadExport"): the camera is moved cell by
// cell over a box, each cell's snapshot is saved to the temporary folder, and
// the cells are joined into one picture at the end. A cancelled run leaves
// "gp.exp", from which the next run goes on; a finished one leaves "gp.lst".
//
// The bridge's calls are made on the worker's thread: the caller gives a
// bridge whose operations may be called from it.

#include "globelink/GEPluginCom.h"

#include "win/String.h"

#include <cstdint>
#include <functional>
#include <vector>

class CChildView;
class CThreadEx;
class QWidget;

struct GP_MOSAIC_PARAMS {
    CString strPath;      // the output picture
    int bGeographic = 0;  // also a world file and a projection file
    DWORD dwDelay = 0;    // ms to wait after the scene is loaded
    CVec2Temp<double> nw; // box corners
    CVec2Temp<double> se;
    float fAltitude = 0;  // viewing altitude, metres
    CSize renderSize;     // the plug-in window's client size
};

class CGPMosaicExport {
public:
    static constexpr const char* MSG_DONE = "拼接完毕";
    static constexpr DWORD CAMERA_TIMEOUT_MS = 30000;

    CGPMosaicExport(CGEPluginCom& bridge, const char* tempFolder);

    // Command 32770 of the plug-in view: the questions about an unfinished or
    // a finished task, the region dialog, then Start with its corners.
    static void OnExportCommand(QWidget* parent, CChildView* view, CGEPluginCom& bridge, CSize renderSize,
                                const char* tempFolder);
    // The plug-in view's ExportBoxMosaic: the export dialog, then the worker
    // "ThreadExport" under a progress dialog that keeps the user interface
    // alive; the output folder is opened when the picture is joined. parent
    // is the plug-in window, in whose bottom-right corner the progress shows;
    // view (may be null) loses its drawn region bound. 1 when a picture was
    // joined.
    static int Start(QWidget* parent, CGEPluginCom& bridge, CVec2Temp<double> nw, CVec2Temp<double> se,
                     CSize renderSize, const char* tempFolder, CChildView* view = nullptr);

    // Runs the export until it ends or the thread is asked to quit. 1 when
    // the picture was joined.
    int Run(const GP_MOSAIC_PARAMS& params, CThreadEx& thread);

    // The export path without its extension.
    static CString BaseName(const char* path);
    // Columns and rows of cells to cover the box with snapshots of the bound;
    // 0 when the bound is empty.
    static BOOL EstimateCells(CVec2Temp<double> nw, CVec2Temp<double> se, double west, double north, double east,
                              double south, int& columns, int& rows);

    // Free bytes of the temporary folder's disk; tests put in their own.
    std::function<ULONGLONG(const char*)> m_freeSpace;
    // Where the progress goes (0 to 1), from the worker's thread.
    std::function<void(float)> m_progress;

    // The terrain model of a cell from the height grids of the last run
    // (m_renderSize, m_nColumns, m_nRows): "<base>_<column>_<row>.x" and its
    // texture ".jpg". An edge or corner that cells share takes the mean of
    // their heights there, so that neighbouring models meet. FALSE when the
    // cell's grid cannot be read or no mesh can be made (no 3D device).
    BOOL MakeCellModel(const char* base, int column, int row);
    // The cell's height file as 32-bit words, up to its end; FALSE when it
    // cannot be read.
    BOOL ReadCellHeights(int column, int row, std::vector<uint32_t>& words);

    CSize m_renderSize;
    // Where the picture was joined, for the caller to open; empty otherwise.
    CString m_strOutputFolder;

    // What the last run did.
    int m_nColumns = 0;
    int m_nRows = 0;
    float m_fDone = 0;  // cells counted done, with those of the run resumed
    float m_fTotal = 0;
    int m_nSnapped = 0; // cells snapped by this run

private:
    // The cell's height grid, when it has the size of this run's grids.
    bool CellHeights(int column, int row, std::vector<double>& heights, float bound[4]);
    bool WaitPlugin(CThreadEx& thread);
    bool WaitDelay(CThreadEx& thread, DWORD delay);
    bool WaitCamera(CThreadEx& thread);
    // The picture's world file and .prj; false with the reason when one could
    // not be written (a picture of no world-file kind needs none: true).
    bool WriteWorldFile(const CString& output, int columns, int rows, int width, int height, CString& why);

    CGEPluginCom& m_bridge;
    CString m_strFolder;
};
