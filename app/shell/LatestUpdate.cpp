/*
 * Asks a feed for the newest imagery update, keeps that file in a cache folder and hands its
 * polygons to a callback. Run starts ThreadProc as the worker of a modal progress dialog.
 * ThreadProc builds the feed address, takes the link from the reply, derives a local name from it
 * and passes the stored file to ShowRegions. The worker reads the host, cache folder and callback
 * from the object, so these must stay unchanged while it runs. Questions, messages and the
 * delivery go through OnUiThread, which blocks the worker until they are done.
 */
#include "app/shell/LatestUpdate.h"

#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "planview/DI_Base.h"
#include "planview/DILines.h"
#include "transfile/DlgKmz.h"
#include "webfetch/WebData.h"
#include "win/MessageBox.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

CString Trimmed(const std::string& s)
{
    CString text(s);
    text.Trim();
    return text;
}

void DeleteItems(std::vector<CDI_Base*>& items)
{
    for (CDI_Base* item : items)
        delete item;
    items.clear();
}

} // namespace

CLatestUpdate::CLatestUpdate(const char* host, const char* cacheFolder, DELIVER deliver)
    : m_strHost(host ? host : ""), m_strCache(cacheFolder ? cacheFolder : ""), m_deliver(std::move(deliver))
{
}

CString CLatestUpdate::ReadFeedHref(const char* data, int size)
{
    if (!data || size <= 0)
        return CString();
    // The size bounds the search, so the data needs no terminating zero.
    const std::string_view text(data, size_t(size));
    const size_t open = text.find("<href>");
    if (open == std::string_view::npos)
        return CString();
    const size_t start = open + std::strlen("<href>");
    const size_t close = text.find("</href>", start);
    if (close == std::string_view::npos)
        return CString();
    std::string href(text.substr(start, close - start));
    // The search resumes after the new '&', so each entity is decoded once: "&amp;amp;" ends as
    // "&amp;".
    for (size_t at = href.find("&amp;"); at != std::string::npos; at = href.find("&amp;", at + 1))
        href.replace(at, 5, "&");
    return Trimmed(href);
}

CString CLatestUpdate::FeedUrl(const char* host)
{
    CString base = Trimmed(host ? host : "");
    if (base.IsEmpty())
        return base;
    if (base.Find("://") < 0)
        base = "http://" + base;
    // FEED_PATH starts with a '/', so "host:80/" must lose its own to avoid a double one.
    while (base.GetLength() && base[base.GetLength() - 1] == '/')
        base = base.Left(base.GetLength() - 1);
    return base + FEED_PATH;
}

CString CLatestUpdate::UpdateFileName(const char* href)
{
    std::string address(href ? href : "");
    // The query goes first because it may hold slashes: "a/b.kmz?x=/c" must give "b.kmz", not "c".
    const size_t end = address.find_first_of("?#");
    if (end != std::string::npos)
        address.resize(end);
    // Both separators: a '\' is one on the system that wrote the feed.
    const size_t sep = address.find_last_of("/\\");
    std::string name = sep == std::string::npos ? address : address.substr(sep + 1);
    // The leading-dot test rejects "." and "..". The length is checked before ".kmz" is added, so
    // a result can reach 204 bytes.
    bool plain = !name.empty() && name[0] != '.' && name.size() <= MAX_NAME;
    for (unsigned char c : name)
        plain = plain && c >= 0x20 && c != 0x7F && c != ':';
    if (!plain)
        return CString(DEFAULT_NAME);
    CString result(name);
    // The extension is added, not replaced: "a.zip" becomes "a.zip.kmz", while "A.KMZ" stays as it
    // is.
    if (GetFileExt(result).MakeLower() != "kmz")
        result += ".kmz";
    return result;
}

CString CLatestUpdate::ShortName(const char* name)
{
    CString title = GetFileTitle(name ? name : "");
    const int underscore = title.Find('_');
    return underscore >= 0 ? title.Left(underscore) : title;
}

bool CLatestUpdate::IsKmzFile(const char* path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    // These are the first bytes of a zip's local file header; an archive without entries starts
    // differently and is refused.
    unsigned char magic[4] = {};
    return file && std::fread(magic, 1, 4, file.get()) == 4 && magic[0] == 'P' && magic[1] == 'K' &&
           magic[2] == 3 && magic[3] == 4;
}

void CLatestUpdate::OnUiThread(const std::function<void()>& fn)
{
    // A blocking call queued to the current thread would wait for itself for ever, so fn runs
    // directly there.
    if (!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread())
        fn();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void CLatestUpdate::Run(QWidget* parent)
{
    CDlgProgress dlg(TITLE, parent);
    // The worker keeps a reference to this local dialog and to the object, so both must outlive
    // it.
    if (!dlg.m_thread.StartThread("GetLatestUpdateThread", [this, &dlg] { return ThreadProc(&dlg); },
                                  THREAD_PRIORITY_NORMAL))
        return;
    dlg.DoModal();
}

UINT CLatestUpdate::ThreadProc(CDlgProgress* dlg)
{
    dlg->m_thread.ReportReady();
    // The steps sit in a lambda so that every early return still reaches the closing of the dialog
    // below.
    [&] {
        // 1, 2: the feed names the latest update file.
        dlg->SetProgressText("获取最近更新时间...");
        const CString feed = FeedUrl(m_strHost);
        if (feed.IsEmpty())
            return;
        std::vector<char> buffer(FEED_BUFFER);
        const int n = GetWebData(feed, buffer.data(), int(buffer.size()));
        ClearIECache(feed);
        const CString href = n > 0 ? ReadFeedHref(buffer.data(), n) : CString();
        if (href.IsEmpty() || dlg->m_thread.IsRequestQuited())
            return;
        // 3: its place in the cache folder.
        const CString folder = m_strCache + FOLDER;
        CreatePath(folder);
        const CString name = UpdateFileName(href);
        const CString shortName = ShortName(name);
        dlg->SetProgressText("最近更新: %s", shortName.GetString());
        const CString path = folder + name;
        // 4: fetched once; an empty file marks an update without regions.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path.GetString(), ec)) {
            // A size that cannot be read ends the run just as an empty file does.
            if (std::filesystem::file_size(path.GetString(), ec) == 0 || ec)
                return;
            int answer = IDNO;
            OnUiThread([&] { answer = AfxMessageBox(ASK_LAST, MB_YESNO | MB_ICONQUESTION); });
            if (answer != IDYES)
                return;
        } else {
            if (DownloadUrlToFile(href, path, EXPECTED_SIZE, dlg) <= 0)
                return;
            // Only a KMZ is kept: an error page under the update's name
            // would be shown for ever.
            if (!IsKmzFile(path)) {
                DeletePath(path);
                return;
            }
        }
        ShowRegions(dlg, path, shortName);
    }();
    // 8
    dlg->m_thread.OnThreadExit();
    dlg->PostCommand(IDOK);
    return 0;
}

void CLatestUpdate::ShowRegions(CDlgProgress* dlg, const CString& path, const CString& shortName)
{
    // 5
    dlg->SetProgressText("获取[%s]更新区域...", shortName.GetString());
    dlg->SetAutoStep();
    // 6: the item file first, else the KMZ (and the item file for next time).
    std::vector<CDI_Base*> items;
    const CString itemFile = path + "t";
    if (!CDI_Base::DrawItemsLoad(itemFile, items)) {
        // A failed load may have left some items; they are freed so that they don't mix with the
        // parsed ones.
        DeleteItems(items);
        CDlgKmz::ParseKmz(path, items, KMZ_IMPORT_POLYGON);
        // An empty result is not saved, so the KMZ is parsed again next time.
        if (!items.empty())
            CDI_Base::DrawItemsSave(itemFile, items);
    }
    if (items.empty())
        return;
    // 7
    for (CDI_Base* item : items)
        if (auto* lines = dynamic_cast<CDILines*>(item))
            lines->m_nLineWidth = 1;
    // Counted before delivery, since the callback takes the items over and may empty the list.
    const int count = int(items.size());
    OnUiThread([&] {
        if (m_deliver)
            m_deliver(items);
        else
            DeleteItems(items);
    });
    dlg->SetProgress(1.0f);
    CString text;
    text.Format("[%s]共%d块区域更新。", shortName.GetString(), count);
    // The worker waits here until the message is dismissed, and only then closes the progress
    // dialog.
    OnUiThread([&] { AfxMessageBox(text, MB_OK | MB_ICONINFORMATION); });
}
