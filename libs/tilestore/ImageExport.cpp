// CImageMgr::ImageExport: the tile cache of a source written out as a folder
// of z/x/y files.

#include "tilestore/ImageMgr.h"

#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "layerhub/LayerMgr.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "tilestore/MapLayer.h"
#include "tilestore/MapMgr.h"
#include "tilestore/TileFolderWriter.h"
#include "win/MessageBox.h"

namespace {

// The settings entry that remembers the export folder between runs.
constexpr const char* FOLDER_KEY = "TileExpPth";

} // namespace

// Prefers the first layer of the 2D map and otherwise takes the first enabled layer that the layer
// manager can resolve. The result is null when neither yields one.
MAPSERVER_PTR CImageMgr::GetBottomShownLayer()
{
    if (auto* map = dynamic_cast<CMapMgr*>(the2dMap)) {
        // Held while the layer list is read. The returned shared pointer keeps the source alive
        // after the lock is gone.
        CSingleLock lock(&map->m_lockLayers, TRUE);
        if (!map->m_layers.empty() && map->m_layers.front()->m_pServer)
            return map->m_layers.front()->m_pServer;
    }
    if (theLayers)
        for (int id : theLayers->GetEnableLayers())
            if (MAPSERVER_PTR server = theLayers->GetMapServerById(id))
                return server;
    return nullptr;
}

// Returns the number of tiles written, or -1 with the reason in why when the folder or the cache
// cannot be used. A stop requested through progress is not an error: the count reached so far is
// returned.
int CImageMgr::ExportCachedTiles(const MAPSERVER& server, const CTileFolderWriter& writer,
                                 const std::function<bool(int, int)>& progress, CString& why, int* skipped)
{
    if (skipped)
        *skipped = 0;
    if (!writer.Prepare(why))
        return -1;
    CImageFile* file = GetImageFile(&server);
    if (!file) {
        why = CString("无法打开图层的缓存: ") + server.name;
        return -1;
    }
    // The keys are collected up front and the pictures read one by one, so only one tile's bytes
    // are held at a time.
    std::vector<unsigned __int64> keys;
    file->GetAllUrlids(keys);
    int written = 0;
    std::vector<BYTE> bytes;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (progress && !progress(int(i), int(keys.size())))
            break;
        long x = 0, y = 0;
        int level = 0;
        // A key of another source sharing the file is not this layer's tile.
        if (!server.TileFromKey(keys[i], x, y, level) || !file->GetImageData(keys[i], bytes))
            continue;
        CString error;
        // Only a refused write counts as skipped; keys of other sources and tiles without data
        // were passed over above without being counted.
        if (writer.Write(level, x, y, bytes.data(), bytes.size(), &error)) {
            ++written;
        } else if (skipped) {
            ++*skipped;
            AfxTraceTime("tile %d/%ld/%ld not exported: %s", level, x, y, error.GetString());
        }
    }
    // Reports the end state, also after an early stop; the answer is ignored here.
    if (progress)
        progress(int(keys.size()), int(keys.size()));
    return written;
}

void CImageMgr::ImageExport(QWidget* owner)
{
    const MAPSERVER_PTR server = GetBottomShownLayer();
    if (!server) {
        AfxMessageBox("没有显示的图层");
        return;
    }
    const CString cache = theOption ? theOption->m_strCachePath : m_strCachePath;
    // Starts from the remembered folder, or from exp/ appended to the cache path when none is
    // stored. BrowseFolder changes it in place, so the lines below use the user's choice.
    CString folder = theRegFile ? theRegFile->GetString(FOLDER_KEY, cache + "exp/") : cache + "exp/";
    if (!BrowseFolder(folder, "瓦片导出目录", owner))
        return;
    if (theRegFile)
        theRegFile->SetString(FOLDER_KEY, folder);
    // Each tile keeps the format it was cached in.
    const CTileFolderWriter writer(folder, "");
    CDlgProgress dialog("导出缓存瓦片...", owner);
    int written = 0, skipped = 0;
    CString why;
    // The worker captures this function's locals by reference, so the function must not return
    // while it runs.
    if (!dialog.m_thread.StartThread("ImageExport", [&]() -> UINT {
            dialog.m_thread.ReportReady();
            written = ExportCachedTiles(*server, writer,
                                        [&dialog](int done, int total) {
                                            dialog.SetProgressText("%d / %d", done, total);
                                            dialog.SetProgress(total > 0 ? float(done) / float(total) : 1.0f);
                                            return !dialog.m_thread.IsRequestQuited();
                                        },
                                        why, &skipped);
            dialog.m_thread.OnThreadExit();
            // Closes the modal dialog from the worker once the export has ended, so DoModal
            // returns without a click.
            dialog.PostCommand(IDOK);
            return 0;
        }))
        return;
    dialog.DoModal();
    // Has to come before written, skipped and why are read, because the worker may still be
    // setting them when the user closes the dialog early.
    dialog.m_thread.CloseThread(INFINITE);
    // Only -1 is a failure. A cancelled export falls through and reports the tiles it did write.
    if (written < 0) {
        AfxMessageBox(why, MB_OK | MB_ICONERROR);
        return;
    }
    CString text;
    text.Format("已导出%d个瓦片到 %s", written, folder.GetString());
    if (skipped) {
        CString more;
        more.Format("\n%d个瓦片不是图片, 未导出", skipped);
        text += more;
    }
    AfxMessageBox(text);
}
