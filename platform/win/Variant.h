/*
 * Holds one value in a std::variant whose active alternative serves as the type tag; vt() tells
 * the tag, and the accessors read the value without converting between kinds.
 */
#pragma once
// _variant_t: the few automation values the system hands to a workbook cell:
// empty, an integer, a double or a text (UTF-8).

#include "win/String.h"

#include <variant>

enum VARENUM : unsigned short { VT_EMPTY = 0, VT_I4 = 3, VT_R8 = 5, VT_BSTR = 8 };

class _variant_t {
public:
    _variant_t() = default;
    _variant_t(int v) : m_value(long(v)) {}
    _variant_t(long v) : m_value(v) {}
    _variant_t(double v) : m_value(v) {}
    _variant_t(float v) : m_value(double(v)) {}
    _variant_t(const char* v) : m_value(CString(v)) {}
    _variant_t(const CString& v) : m_value(v) {}

    VARENUM vt() const
    {
        // The indices follow the order of the alternatives in m_value, so reordering those means
        // changing these cases.
        switch (m_value.index()) {
        case 1: return VT_I4;
        case 2: return VT_R8;
        case 3: return VT_BSTR;
        default: return VT_EMPTY;
        }
    }
    // A stored double of 2.5 reads as 0 here, since only a stored long counts.
    long lVal() const { return std::holds_alternative<long>(m_value) ? std::get<long>(m_value) : 0; }
    double dblVal() const { return std::holds_alternative<double>(m_value) ? std::get<double>(m_value) : 0.0; }
    CString bstrVal() const { return std::holds_alternative<CString>(m_value) ? std::get<CString>(m_value) : CString(); }

private:
    std::variant<std::monostate, long, double, CString> m_value;
};
