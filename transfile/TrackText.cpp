/*
 * Brings a track or point file into memory as UTF-8 text, cuts that text into fields, words and
 * numbers, and tells the user what could not be read. ReadImportFile gives the raw bytes and
 * PlainTextToUtf8 settles their encoding; the trimming and splitting functions then return views
 * into the text they are given, so that text must outlive the views. Messages go through
 * TellImportProblem, which counts them per thread.
 */
#include "transfile/TrackText.h"

#include "transfile/DlgKmz.h"
#include "transfile/KmlText.h"
#include "transfile/XmlStream.h"

#include "planview/DILines.h"
#include "win/Codepage.h"
#include "win/MessageBox.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>

namespace {

// isspace would be undefined for the negative chars of UTF-8 text where char is signed; these
// comparisons take any byte.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

} // namespace

namespace {
// Nothing sets this back to 0, so a caller has to compare the count before and after an import.
thread_local int g_told = 0;
} // namespace

void TellImportProblem(const char* text, unsigned type)
{
    ++g_told;
    AfxMessageBox(text, type);
}

void TellUnreadImport(const char* path)
{
    CString text;
    text.Format("无法打开文件：%s", path ? path : "");
    TellImportProblem(text, MB_OK | MB_ICONWARNING);
}

int ImportProblemsTold() { return g_told; }

void TellXmlProblem(const char* path, const XML_PROBLEM& problem)
{
    if (problem.empty())
        return;
    TellIncompleteImport(problem.Text(path));
}

void TellIncompleteImport(const std::string& where)
{
    // The joined string is a temporary that lives until the whole expression ends, so its c_str()
    // stays valid while the message is shown.
    TellImportProblem(("无法完整导入 " + where + "。其前的内容已读入。").c_str(), MB_OK | MB_ICONWARNING);
}

bool ReadImportFile(const char* path, std::string& out)
{
    out.clear();
    bool ok = false;
    std::error_code error;
    // fopen can succeed on a directory on some platforms, so the kind is checked first; with the
    // error_code a failed check gives false instead of throwing.
    if (path && *path && std::filesystem::is_regular_file(path, error)) {
        if (FILE* file = std::fopen(path, "rb")) {
            ok = std::fseek(file, 0, SEEK_END) == 0;
            const long size = ok ? std::ftell(file) : -1;
            // A failed ftell gives -1 and is refused here. An empty file passes with size 0 and
            // counts as read.
            ok = size >= 0 && size < INT_MAX && std::fseek(file, 0, SEEK_SET) == 0;
            if (ok) {
                out.resize(size_t(size));
                ok = std::fread(out.data(), 1, out.size(), file) == out.size();
            }
            std::fclose(file);
        }
    }
    if (!ok) {
        out.clear();
        TellUnreadImport(path);
    }
    return ok;
}

std::string PlainTextToUtf8(std::string text)
{
    // The byte order mark some editors put first is no text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    // Decided once for the whole text: a single invalid byte sends all of it through code page
    // 936. Pure ASCII is valid UTF-8 and stays as it is.
    if (IsValidUtf8(text))
        return text;
    return win::Cp936ToUtf8(text);
}

std::string_view TrimLeftBlanks(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return text.substr(i);
}

std::string_view TrimBlanks(std::string_view text)
{
    text = TrimLeftBlanks(text);
    size_t n = text.size();
    while (n > 0 && IsBlank(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::vector<std::string_view> SplitFields(std::string_view line, char separator)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t at = line.find(separator, start);
        // The last field is added even when empty: "a,,b" gives "a", "", "b"; "a," gives "a", "";
        // an empty line gives one empty field.
        if (at == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string_view> SplitWords(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        // Blanks at the line's end leave start at i, and no empty word is added.
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool ReadNumber(std::string_view text, double& value)
{
    text = TrimBlanks(text);
    if (text.empty())
        return false;
    const std::string copy(text);
    const char* end = nullptr;
    // The parser needs a terminated string, hence the copy. Text left after the number, as in "12
    // m", gives false, yet value has been overwritten by then.
    value = ParseDoubleC(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

std::string_view ShownCoords(std::string_view coords)
{
    constexpr size_t kShown = 259;
    if (coords.size() <= kShown)
        return coords;
    // Counts bytes. coords[n] is the first byte cut off; a three-byte character at 258 to 260 puts
    // a continuation byte at 259, so n steps back to 258 and the character goes whole.
    size_t n = kShown;
    // Never half a character.
    while (n > 0 && (static_cast<unsigned char>(coords[n]) & 0xc0) == 0x80)
        --n;
    return coords.substr(0, n);
}

std::unique_ptr<KMZ_PLACE> MakePlace(std::string_view name, std::string_view description, std::string_view coords)
{
    auto place = std::make_unique<KMZ_PLACE>();
    place->name = CString(name);
    place->description = CString(description);
    place->coords = CString(coords);
    return place;
}

CDILines* MakeTimeLine(const std::vector<CVec3Temp<double>>& points, std::vector<unsigned long>& times, const char* name)
{
    // The line is built from a copy, so the caller's points stay as they are.
    std::vector<CVec3Temp<double>> copy = points;
    // Made with new and returned as a bare pointer: the caller has to take ownership.
    auto* line = new CDILines(copy, name);
    line->m_clrPoint = Gdiplus::Color(0xffffff00);
    line->m_nPointWidth = 0;
    line->m_runItem.Edit().m_bEnable = 1;
    line->m_runItem.Edit().m_nMoveMode = CDILines::RUN_ITEM::MOVE_TIMES;
    line->m_runItem.Edit().m_ptAlign = CPoint(6, 32);
    line->SetTimes(times);
    return line;
}
