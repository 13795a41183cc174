/*
 * Puts MFC's array methods over std::vector and derives a named class for several element types. A
 * negative index turns into a huge size_t, so at() rejects it just like one past the end.
 * Insertion and removal work with unchecked iterators and therefore pass through CheckedIndex
 * first. Growing the array can move its elements, which leaves earlier references, iterators and
 * GetData pointers dangling.
 */
#pragma once
// The MFC arrays the system uses, over std::vector. Indices are int as in MFC;
// an index out of range is a programming error and throws std::out_of_range.

#include "win/String.h"
#include "win/Types.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

template <class T, class ARG_T = const T&>
class CArray {
public:
    using value_type = T;

    int GetSize() const { return int(m_v.size()); }
    int GetCount() const { return int(m_v.size()); }
    // Gives -1 for an empty array, so a loop up to and including it does not run.
    int GetUpperBound() const { return int(m_v.size()) - 1; }
    bool IsEmpty() const { return m_v.empty(); }
    // A negative size empties the array; added elements are value-initialized, so numbers and
    // pointers start at zero.
    void SetSize(int n, int /*growBy*/ = -1) { m_v.resize(size_t(n < 0 ? 0 : n)); }

    const T& GetAt(int i) const { return m_v.at(size_t(i)); }
    T& ElementAt(int i) { return m_v.at(size_t(i)); }
    void SetAt(int i, ARG_T v) { m_v.at(size_t(i)) = v; }
    T& operator[](int i) { return m_v.at(size_t(i)); }
    const T& operator[](int i) const { return m_v.at(size_t(i)); }
    T* GetData() { return m_v.data(); }
    const T* GetData() const { return m_v.data(); }

    int Add(ARG_T v)
    {
        m_v.push_back(v);
        return int(m_v.size()) - 1;
    }
    int Append(const CArray& o)
    {
        const int first = GetSize();
        m_v.insert(m_v.end(), o.m_v.begin(), o.m_v.end());
        return first;
    }
    void Copy(const CArray& o) { m_v = o.m_v; }
    void InsertAt(int i, ARG_T v, int count = 1) { m_v.insert(m_v.begin() + CheckedIndex(i, true), size_t(count), v); }
    void RemoveAt(int i, int count = 1)
    {
        const size_t first = CheckedIndex(i, false);
        // The count is cut off at the end: RemoveAt(3, 10) on five elements removes two.
        m_v.erase(m_v.begin() + first, m_v.begin() + std::min(m_v.size(), first + size_t(count)));
    }
    void RemoveAll() { m_v.clear(); }
    void FreeExtra() { m_v.shrink_to_fit(); }

    auto begin() { return m_v.begin(); }
    auto end() { return m_v.end(); }
    auto begin() const { return m_v.begin(); }
    auto end() const { return m_v.end(); }
    std::vector<T>& vec() { return m_v; }
    const std::vector<T>& vec() const { return m_v; }

private:
    size_t CheckedIndex(int i, bool allowEnd) const
    {
        // Inserting at the size itself appends, while removal needs an existing element.
        if (i < 0 || size_t(i) > m_v.size() || (!allowEnd && size_t(i) == m_v.size()))
            throw std::out_of_range("CArray index");
        return size_t(i);
    }
    std::vector<T> m_v;
};

class CStringArray : public CArray<CString, const CString&> {};
class CByteArray : public CArray<BYTE, BYTE> {};
class CWordArray : public CArray<WORD, WORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CPtrArray : public CArray<void*, void*> {};
