#pragma once
// CLatestUpdate: the imagery updates of the map service (command 32976
// "谷歌最近更新..."): the feed names the latest update file, a KMZ of the
// regions whose pictures changed; it is downloaded once into the cache
// folder's "download/" and shown as polygons. Beside the KMZ an item file
// ("<name>t") keeps the parsed polygons, read the next time instead.
//
// The worker "GetLatestUpdateThread" runs under a modal progress dialog; the
// polygons reach the map on the user-interface thread, and every question
// and message is shown there too.

#include "win/String.h"
#include "win/Types.h"

#include <functional>
#include <vector>

class CDI_Base;
class CDlgProgress;
class QWidget;

class CLatestUpdate {
public:
    // services.ini: the feed's host ("https://host:port"); empty: none.
    static constexpr const char* SERVICE_KEY = "ImageryUpdateHost";
    static constexpr const char* FEED_PATH = "/mw-earth-vectordb/Imagery_Updates/latest_update.kml";
    static constexpr const char* DEFAULT_NAME = "latest_update.kmz";
    static constexpr const char* FOLDER = "download/";
    static constexpr int FEED_BUFFER = 512 * 1024;
    static constexpr int EXPECTED_SIZE = 20 * 1024 * 1024;
    static constexpr size_t MAX_NAME = 200; // bytes of a kept file name
    static constexpr const char* TITLE = "谷歌影像最新更新区域获取...";
    static constexpr const char* NO_HOST =
        "没有设置谷歌影像更新的服务器地址, 请在程序目录的 services.ini 中填写 ImageryUpdateHost.";
    static constexpr const char* ASK_LAST = "无更新,是否显示上次更新区域?";

    // Takes the items (they become the caller's); called on the UI thread.
    using DELIVER = std::function<void(std::vector<CDI_Base*>& items)>;

    // host: the feed's host; cacheFolder: ends with '/'.
    CLatestUpdate(const char* host, const char* cacheFolder, DELIVER deliver);

    // The command: the progress dialog, modal, while the worker runs.
    void Run(QWidget* parent);
    // The worker's steps; ends by closing the dialog.
    UINT ThreadProc(CDlgProgress* dlg);

    // The address between the feed's first "<href>" and the "</href>" after
    // it (blanks trimmed, "&amp;" read as '&'); empty when there is none.
    static CString ReadFeedHref(const char* data, int size);
    // The feed address of a host ("host" alone is taken as http).
    static CString FeedUrl(const char* host);
    // The address's last segment after '/' (query and fragment left out) when
    // it is a plain file name, with ".kmz" added when it has another
    // extension; DEFAULT_NAME otherwise. Never leads out of the folder.
    static CString UpdateFileName(const char* href);
    // The name without its extension, cut before its first '_'.
    static CString ShortName(const char* name);
    // A KMZ is a zip archive.
    static bool IsKmzFile(const char* path);

private:
    // Runs fn on the UI thread and waits for it.
    static void OnUiThread(const std::function<void()>& fn);
    // Steps 5 to 7: the items of the file, shown; the number shown.
    void ShowRegions(CDlgProgress* dlg, const CString& path, const CString& shortName);

    CString m_strHost;
    CString m_strCache;
    DELIVER m_deliver;
};
