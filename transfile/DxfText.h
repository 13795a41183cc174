#pragma once
// CDxfText: an ASCII DXF drawing as its list of (group code, value) pairs,
// read and written unchanged, with the look-ups the exchange needs: the
// sections, the header variables, the entities of a section, the tables'
// records and the handles. Values are the file's bytes (its code page).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DXF_PAIR {
    int code = 0;
    std::string value;
};

// The new drawing the exchange starts from (an AC1018 DXF).
extern const char* const DXF_NEW_DRAWING;

class CDxfText {
public:
    enum PARSE_RESULT { DXF_OK, DXF_BINARY, DXF_NOT_DXF };

    PARSE_RESULT Parse(const std::string& bytes);

    // The "0 SECTION" pair of the section named name, and its "0 ENDSEC";
    // false when the section is missing.
    bool FindSection(const char* name, size_t& begin, size_t& end) const;
    // The end (the next "0" pair) of the record starting at index.
    size_t RecordEnd(size_t index) const;
    // The value of group code in the record [begin, end), or the fallback.
    std::string Value(size_t begin, size_t end, int code, const std::string& fallback = std::string()) const;
    double Number(size_t begin, size_t end, int code, double fallback) const;
    // The index of a group code in the record, or npos.
    size_t Find(size_t begin, size_t end, int code) const;

    // Header variables: the pair "9 name" and the pairs after it.
    std::string HeaderValue(const char* name, int code, const std::string& fallback = std::string()) const;
    // Sets a header variable's values (code, value) in order, adding it at
    // the end of the header when it is missing.
    void SetHeaderValues(const char* name, const std::vector<DXF_PAIR>& values);

    // "AC1015" style version number (1009 for "AC1009"); 0 when unknown.
    int Version() const;

    // The handle (group 5) of the record of a table whose name (group 2) is
    // name, in the table of that kind ("BLOCK_RECORD", "LAYER", ...): the
    // record's index, or npos.
    size_t FindTableRecord(const char* table, const char* name) const;

    void Insert(size_t at, const std::vector<DXF_PAIR>& pairs);

    std::vector<DXF_PAIR> pairs;
    static constexpr size_t npos = size_t(-1);
};

std::string DxfHex(uint64_t value);

// The number at the start of a value as the C library's strtod reads it in
// the C locale (leading white space, a sign, exponents, "inf", hexadecimal),
// without a copy for the common decimal forms. false when none is there.
bool DxfNumber(std::string_view text, double& value);

// UTF-8 text with its "\U+XXXX" escapes turned into their characters in one
// pass (a surrogate pair into the one character; an escape that makes no
// character stays as it is).
std::string DxfUnescapeUnicode(std::string_view utf8);
