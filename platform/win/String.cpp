/*
 * Provides the string class's editing, searching and formatting over one std::string, plus number
 * formatting and parsing that ignore the user's locale. Positions and lengths count bytes, so in
 * UTF-8 text a cut can fall inside a character. The cutting methods clamp their arguments to the
 * text, while the searches answer -1 for a start outside it. Formatting always goes through
 * FormatCLocale, which builds a complete new string before the object is changed.
 */
#include "win/String.h"

#include "win/Codepage.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

locale_t CLocale()
{
    // Made on first use and kept for the life of the program.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// Switches this thread to the C locale for the life of the object.
class CLocaleScope {
public:
    // uselocale affects the calling thread only, so other threads keep their own decimal sign. The
    // destructor puts the old locale back on every way out, also when an exception passes.
    CLocaleScope() : m_old(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_old); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_old;
};

const char* const kWhite = " \t\r\n\v\f";

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

std::string FormatCLocale(const char* fmt, va_list args)
{
    if (!fmt)
        return {};
    // Without this, a locale with a decimal comma would turn 1.5 into "1,5".
    CLocaleScope scope;
    char small[256];
    va_list copy;
    // Formatting uses up an argument list, and a long result needs a second pass, so each pass
    // works on its own copy.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // n leaves out the terminating zero: 255 characters still fit in the 256 bytes, 256 do not.
    if (size_t(n) < sizeof small)
        return std::string(small, size_t(n));
    // One byte more for the zero that vsnprintf writes; the resize below removes it again.
    std::string out(size_t(n) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(out.data(), out.size(), fmt, copy);
    va_end(copy);
    out.resize(size_t(n));
    return out;
}

double ParseDoubleC(const char* text, const char** end)
{
    char* e = nullptr;
    // "1.5kg" gives 1.5 with end at "kg". When no number is found the result is 0 and end stays at
    // the start of the text.
    double v = strtod_l(text ? text : "", &e, CLocale());
    if (end)
        *end = e;
    return v;
}

CString::CString(const wchar_t* wide) : m_s(wide ? win::WideToUtf8(wide) : std::string()) {}

std::wstring CString::ToWide() const { return win::Utf8ToWide(m_s); }

void CString::Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The text is finished before m_s is replaced, so an argument may point into this same string.
    m_s = FormatCLocale(fmt, args);
    va_end(args);
}

void CString::FormatV(const char* fmt, va_list args) { m_s = FormatCLocale(fmt, args); }

void CString::AppendFormat(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    m_s += FormatCLocale(fmt, args);
    va_end(args);
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    first = Clamp(first, 0, GetLength());
    // Depends on first being clamped already. In "abcdef", Mid(4, 10) has only 2 bytes left and
    // returns "ef".
    count = Clamp(count, 0, GetLength() - first);
    return CString(m_s.substr(size_t(first), size_t(count)));
}

CString CString::Left(int count) const { return CString(m_s.substr(0, size_t(Clamp(count, 0, GetLength())))); }

CString CString::Right(int count) const
{
    count = Clamp(count, 0, GetLength());
    return CString(m_s.substr(m_s.size() - size_t(count)));
}

int CString::Find(char c, int start) const
{
    // A start equal to the length is valid and simply finds no character.
    if (start < 0 || start > GetLength())
        return -1;
    size_t p = m_s.find(c, size_t(start));
    return p == std::string::npos ? -1 : int(p);
}

int CString::Find(const char* sub, int start) const
{
    if (!sub || start < 0 || start > GetLength())
        return -1;
    size_t p = m_s.find(sub, size_t(start));
    return p == std::string::npos ? -1 : int(p);
}

int CString::ReverseFind(char c) const
{
    size_t p = m_s.rfind(c);
    return p == std::string::npos ? -1 : int(p);
}

int CString::FindOneOf(const char* chars) const
{
    if (!chars)
        return -1;
    size_t p = m_s.find_first_of(chars);
    return p == std::string::npos ? -1 : int(p);
}

int CString::Replace(char from, char to)
{
    int n = 0;
    for (char& c : m_s)
        if (c == from) {
            c = to;
            ++n;
        }
    return n;
}

int CString::Replace(const char* from, const char* to)
{
    // An empty search text would match everywhere without moving forward, and the loop would not
    // end.
    if (!from || !*from)
        return 0;
    const std::string f(from), t(to ? to : "");
    int n = 0;
    std::string out;
    size_t pos = 0;
    // Searches the original text and goes on after each hit, so inserted text is not searched
    // again: replacing "aa" by "a" in "aaa" gives "aa" and returns 1.
    for (size_t hit; (hit = m_s.find(f, pos)) != std::string::npos; pos = hit + f.size()) {
        out.append(m_s, pos, hit - pos);
        out += t;
        ++n;
    }
    if (n) {
        out.append(m_s, pos, std::string::npos);
        m_s.swap(out);
    }
    return n;
}

int CString::Remove(char c)
{
    const size_t before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), c), m_s.end());
    return int(before - m_s.size());
}

int CString::Insert(int index, char c)
{
    // An index out of range is moved to the nearest end, unlike Delete, which then does nothing.
    m_s.insert(size_t(Clamp(index, 0, GetLength())), 1, c);
    return GetLength();
}

int CString::Insert(int index, const char* s)
{
    if (s)
        m_s.insert(size_t(Clamp(index, 0, GetLength())), s);
    return GetLength();
}

int CString::Delete(int index, int count)
{
    // A count that runs past the end removes just what is there.
    if (index >= 0 && index < GetLength() && count > 0)
        m_s.erase(size_t(index), size_t(count));
    return GetLength();
}

CString& CString::TrimLeft(const char* chars)
{
    // When every character is to be trimmed the search gives npos, and the minimum turns that into
    // the full length.
    m_s.erase(0, std::min(m_s.find_first_not_of(chars), m_s.size()));
    return *this;
}

CString& CString::TrimRight(const char* chars)
{
    size_t p = m_s.find_last_not_of(chars);
    m_s.erase(p == std::string::npos ? 0 : p + 1);
    return *this;
}

CString& CString::TrimLeft() { return TrimLeft(kWhite); }
CString& CString::TrimRight() { return TrimRight(kWhite); }
CString& CString::TrimLeft(char c)
{
    const char s[2] = {c, 0};
    return TrimLeft(s);
}
CString& CString::TrimRight(char c)
{
    const char s[2] = {c, 0};
    return TrimRight(s);
}
// Cutting the right end first leaves fewer bytes to move when the left end goes.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char c) { return TrimRight(c).TrimLeft(c); }
CString& CString::Trim(const char* chars) { return TrimRight(chars).TrimLeft(chars); }

CString& CString::MakeLower()
{
    // Only ASCII letters change. The bytes of a multi-byte UTF-8 character are all outside that
    // range, so such characters stay whole.
    for (char& c : m_s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return *this;
}

CString& CString::MakeUpper()
{
    for (char& c : m_s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return *this;
}

int CString::Compare(const char* s) const
{
    // Compares bytes up to the first zero, so text after an embedded zero is ignored. The sign is
    // then reduced to -1, 0 or 1.
    int r = std::strcmp(m_s.c_str(), s ? s : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* s) const
{
    CString a(*this), b(s);
    // Lowering both copies also settles the order against signs between the two alphabets: "_"
    // (0x5F) sorts before "A", which is compared as "a" (0x61).
    return a.MakeLower().Compare(b.MakeLower());
}

char* CString::GetBuffer(int minLength)
{
    // The string really takes this length, filled with zeros, until ReleaseBuffer sets the true
    // one. The pointer holds only until the string is next changed.
    if (minLength > GetLength())
        m_s.resize(size_t(minLength));
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // A negative length means up to the first zero: after GetBuffer(100) and writing "abc", the
    // length becomes 3.
    if (newLength < 0)
        m_s.resize(std::strlen(m_s.c_str()));
    else
        m_s.resize(size_t(newLength));
}
