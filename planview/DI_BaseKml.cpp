// The head and tail of every KML document the program writes; the items
// write their elements in between.

#include "planview/DI_Base.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <memory>

namespace {

const char KML_HEAD[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
    "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
    "<Document>\n";
const char KML_TAIL[] = "</Document></kml>";

// The "%c" text of the local time in the C locale, so that the document is
// the same (and plain ASCII) whatever the user's locale.
CString LocalTimeText()
{
    struct LocaleFree {
        void operator()(locale_t l) const { freelocale(l); }
    };
    std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree> c(newlocale(LC_ALL_MASK, "C", locale_t(0)));
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128] = "";
    if (c)
        strftime_l(text, sizeof text, "%c", &local, c.get());
    return CString(text);
}

} // namespace

CString CDI_Base::KmlText(const char* text)
{
    CString out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += *p; break;
        }
    }
    return out;
}

unsigned int CDI_Base::KmlColor(ARGB argb)
{
    return (argb & 0xff00ff00u) | ((argb & 0x00ff0000u) >> 16) | ((argb & 0x000000ffu) << 16);
}

FILE* CDI_Base::ExportKmlOpen(const char* path)
{
    // Written beside the target and moved over it by ExportKmlClose, so that a
    // cut export never stands where a whole file was.
    FILE* file = AtomicFileOpen(path);
    if (!file)
        return nullptr;
    // Text in memory is UTF-8 already: the title goes out as it is.
    CString title = KmlText(GetFileTitle(path));
    std::fputs(KML_HEAD, file);
    std::fprintf(file, "<name>%s[Orvanta]%s</name>\n", title.GetString(), KmlText(LocalTimeText()).GetString());
    return file;
}

BOOL CDI_Base::ExportKmlClose(FILE* file)
{
    if (!file)
        return FALSE;
    std::fputs(KML_TAIL, file);
    CString why;
    if (AtomicFileCommit(file, &why))
        return TRUE;
    AfxTraceTime("kml export: %s", why.GetString());
    return FALSE;
}

CString CDI_Base::ExportKmlText(const std::vector<CDI_Base*>& items, const char* name)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    if (!file)
        return CString();
    std::fputs(KML_HEAD, file);
    std::fprintf(file, "<name>%s</name>\n", KmlText(name).GetString());
    for (CDI_Base* item : items)
        if (item)
            item->ExportKml(file);
    std::fputs(KML_TAIL, file);
    std::fclose(file);
    CString text(buffer ? buffer : "", int(size));
    std::free(buffer);
    return text;
}
