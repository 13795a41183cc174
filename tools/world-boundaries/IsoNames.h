#pragma once
// CIsoNames: the Chinese names of countries and their first-level divisions
// from Debian's iso-codes: the ISO 3166-1 and 3166-2 lists (JSON) and their
// zh_CN translations (gettext message catalogues).

#include <map>
#include <string>
#include <vector>

class CIsoNames {
public:
    // jsonFolder holds iso_3166-1.json and iso_3166-2.json; localeFolder the
    // zh_CN/LC_MESSAGES catalogues. False when a list cannot be read.
    bool Load(const std::string& jsonFolder, const std::string& localeFolder);

    // The country of that two-letter code: its Chinese name, else its
    // English one, else empty.
    std::string CountryName(const std::string& alpha2) const;
    // A division of that country known by any of the names: the Chinese
    // name of the ISO division it matches, else empty.
    std::string DivisionName(const std::string& alpha2, const std::vector<std::string>& names) const;

    // A gettext catalogue (.mo, either byte order): msgid -> first
    // translation. Empty when the bytes are not one; entries that do not fit
    // the bytes are left out.
    static std::map<std::string, std::string> ReadCatalogue(const std::string& bytes);
    // The entries of an iso-codes list ("3166-1" or "3166-2"): each entry's
    // string fields. Empty when the bytes are no such list.
    static std::vector<std::map<std::string, std::string>> ReadList(const std::string& bytes, const char* key);

    struct COUNTRY {
        std::string name;
        std::string commonName;
    };
    std::map<std::string, COUNTRY> m_countries;                       // by alpha-2 code
    std::map<std::string, std::vector<std::string>> m_divisions;      // alpha-2 -> ISO names
    std::map<std::string, std::string> m_countryZh, m_divisionZh;     // English -> Chinese
};
