#pragma once
// What the track and point importers share: the file read whole with its
// failure told to the user, the text's code page, lines, fields and the
// attributes of an XML start tag.

#include "numerix/Vec.h"
#include "win/String.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct KMZ_PLACE;
struct XML_PROBLEM;
class CDILines;


// Reads the file whole. On failure tells the user "无法打开文件：<path>" and
// gives false; nothing else has been touched then.
bool ReadImportFile(const char* path, std::string& out);

// A message about a file being imported, counted: the import dialog tells of
// an empty import only when the importer has not told of its file already.
void TellImportProblem(const char* text, unsigned type);
// A KML or GPX read that stopped at a fault ("无法完整导入 <path> 第 3 行：
// ..."), counted as above; nothing when the problem is empty.
void TellXmlProblem(const char* path, const XML_PROBLEM& problem);
// The same for where and why as CDlgKmz::ParseKmz tells them.
void TellIncompleteImport(const std::string& where);
// "无法打开文件：<path>", counted as above.
void TellUnreadImport(const char* path);
// The messages told so far on this thread.
int ImportProblemsTold();

// The plain text formats: UTF-8 when the text is valid UTF-8 (what current
// tools write), else code page 936; the text comes back as UTF-8, without a
// leading byte order mark.
std::string PlainTextToUtf8(std::string text);

std::string_view TrimBlanks(std::string_view text);
std::string_view TrimLeftBlanks(std::string_view text);

// Calls f(line, number) for every line (number from 1), without its line
// end (LF, CR LF or CR); stops when f returns false.
template <class F>
void ForEachLine(std::string_view text, F&& f)
{
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (!f(text.substr(start, end - start), ++number))
            return;
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

// The fields of a line between the separators (empty fields kept).
std::vector<std::string_view> SplitFields(std::string_view line, char separator);
// The blank-separated words of a line.
std::vector<std::string_view> SplitWords(std::string_view line);

// The whole text (blanks around it allowed) read as a decimal number.
bool ReadNumber(std::string_view text, double& value);

// A row's coordinate text as the import list shows it: the first 259
// characters, as the Windows list's text buffer held them.
std::string_view ShownCoords(std::string_view coords);

// A new list row (cleaned when the dialog takes it).
std::unique_ptr<KMZ_PLACE> MakePlace(std::string_view name, std::string_view description, std::string_view coords);

// A line that runs by its points' times (seconds since 1970), as the time
// track imports make them; a point's altitude CSRTM::NO_DATA is "no height".
CDILines* MakeTimeLine(const std::vector<CVec3Temp<double>>& points, std::vector<unsigned long>& times, const char* name);
