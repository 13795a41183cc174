#pragma once
// _bstr_t: the COM string class the system stores faces and texts in. Text
// is UTF-8 in memory; the wide form is made with it. Copies share the
// text, as _bstr_t copies share their BSTR.

#include "win/Codepage.h"
#include "win/String.h"

#include <memory>
#include <string>

class _bstr_t {
public:
    _bstr_t() : m_text(Empty()) {}
    _bstr_t(const char* utf8) : m_text(std::make_shared<Text>(utf8 ? utf8 : "")) {}
    _bstr_t(const CString& s) : m_text(std::make_shared<Text>(s.str())) {}
    _bstr_t(const std::string& utf8) : m_text(std::make_shared<Text>(utf8)) {}
    _bstr_t(const wchar_t* wide) : m_text(std::make_shared<Text>(wide ? win::WideToUtf8(wide) : std::string())) {}

    operator const char*() const { return m_text->utf8.c_str(); }
    operator const wchar_t*() const { return Wide().c_str(); }
    const std::string& str() const { return m_text->utf8; }
    const std::wstring& Wide() const { return m_text->wide; }
    // Length in characters (UTF-16 units on Windows; code points here).
    unsigned int length() const { return unsigned(Wide().size()); }

    _bstr_t& operator+=(const _bstr_t& other)
    {
        m_text = std::make_shared<Text>(m_text->utf8 + other.m_text->utf8);
        return *this;
    }
    friend _bstr_t operator+(const _bstr_t& a, const _bstr_t& b)
    {
        _bstr_t r(a);
        r += b;
        return r;
    }
    friend bool operator==(const _bstr_t& a, const _bstr_t& b) { return a.m_text->utf8 == b.m_text->utf8; }
    friend bool operator!=(const _bstr_t& a, const _bstr_t& b) { return !(a == b); }
    friend bool operator<(const _bstr_t& a, const _bstr_t& b) { return a.m_text->utf8 < b.m_text->utf8; }

private:
    struct Text {
        explicit Text(std::string s) : utf8(std::move(s)), wide(win::Utf8ToWide(utf8)) {}
        const std::string utf8;
        const std::wstring wide;
    };
    static std::shared_ptr<Text> Empty() { return std::make_shared<Text>(std::string()); }
    std::shared_ptr<Text> m_text;
};
