#pragma once
// _bstr_t: the COM string class the system stores faces and texts in. Text
// is UTF-8 in memory; the wide form is made when first asked for (most
// texts read from files are never drawn), once, whichever thread asks.
// Copies share the text, as _bstr_t copies share their BSTR; empty strings
// share one text.

#include "win/Codepage.h"
#include "win/String.h"

#include <memory>
#include <mutex>
#include <string>

class _bstr_t {
public:
    _bstr_t() : m_text(Empty()) {}
    _bstr_t(const char* utf8) : m_text(utf8 && *utf8 ? std::make_shared<Text>(utf8) : Empty()) {}
    _bstr_t(const CString& s) : m_text(std::make_shared<Text>(s.str())) {}
    _bstr_t(const std::string& utf8) : m_text(std::make_shared<Text>(utf8)) {}
    _bstr_t(const wchar_t* wide) : m_text(std::make_shared<Text>(wide ? win::WideToUtf8(wide) : std::string())) {}

    operator const char*() const { return m_text->utf8.c_str(); }
    operator const wchar_t*() const { return Wide().c_str(); }
    const std::string& str() const { return m_text->utf8; }
    const std::wstring& Wide() const
    {
        const Text& t = *m_text;
        std::call_once(t.widened, [&t] { t.wide = win::Utf8ToWide(t.utf8); });
        return t.wide;
    }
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
        explicit Text(std::string s) : utf8(std::move(s)) {}
        const std::string utf8;
        mutable std::once_flag widened;
        mutable std::wstring wide; // set once, under widened
    };
    static const std::shared_ptr<Text>& Empty()
    {
        static const std::shared_ptr<Text> empty = std::make_shared<Text>(std::string());
        return empty;
    }
    std::shared_ptr<Text> m_text;
};
