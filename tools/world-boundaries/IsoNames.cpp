/*
 * Finds the Chinese names of countries and their divisions in the iso-codes tables and gettext
 * catalogues. Load fills the maps that CountryName and DivisionName search, so it has to run
 * before them. The English ISO name links the two sources: a country code leads to English names,
 * and such a name is the key of its translation. A missing catalogue doesn't make Load fail;
 * countries then keep their English names and divisions come back empty.
 */
#include "IsoNames.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Callers must make sure that at + 4 lies within the bytes, as nothing is checked here. The cast
// to unsigned char keeps a byte above 127 from spreading its sign over the higher bits. The bytes
// de 12 04 95 read as 0x950412de when bigEndian is false.
uint32_t Word(const std::string& bytes, size_t at, bool bigEndian)
{
    const auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return bigEndian ? b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3) : b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    return QString::fromUtf8(a.c_str()).compare(QString::fromUtf8(b.c_str()), Qt::CaseInsensitive) == 0;
}

// "Xizang" names "Xizang Zizhiqu": the ISO name is the name and more words.
bool StartsAsWord(const std::string& iso, const std::string& name)
{
    // The space keeps a name from matching part of a word: "Shan" doesn't fit "Shanxi Sheng",
    // whose byte at index 4 is an x.
    return iso.size() > name.size() && iso[name.size()] == ' ' && SameNoCase(iso.substr(0, name.size()), name);
}

} // namespace

std::map<std::string, std::string> CIsoNames::ReadCatalogue(const std::string& bytes)
{
    std::map<std::string, std::string> out;
    // The last header word used starts at 16, so 20 bytes make all the header reads below valid.
    if (bytes.size() < 20)
        return out;
    bool big;
    // The magic number shows the byte order of the file: the order in which it reads correctly is
    // used for all other words.
    if (Word(bytes, 0, false) == 0x950412deu)
        big = false;
    else if (Word(bytes, 0, true) == 0x950412deu)
        big = true;
    else
        return out;
    // Kept in 64 bits so that table + 8 * i can't wrap round for large values from the file.
    const uint64_t count = Word(bytes, 8, big);
    const uint64_t originals = Word(bytes, 12, big);
    const uint64_t translations = Word(bytes, 16, big);
    // A string of the table at that entry, when it lies inside the bytes.
    const auto text = [&](uint64_t table, uint64_t i, std::string& s) {
        const uint64_t entry = table + 8 * i;
        if (entry + 8 > bytes.size())
            return false;
        const uint64_t length = Word(bytes, size_t(entry), big);
        const uint64_t offset = Word(bytes, size_t(entry + 4), big);
        // The length is compared with what is left after the offset, so no sum of the two is
        // needed.
        if (offset > bytes.size() || length > bytes.size() - offset)
            return false;
        s.assign(bytes, size_t(offset), size_t(length));
        // The singular form of a plural entry.
        if (const size_t nul = s.find('\0'); nul != std::string::npos)
            s.resize(nul);
        return true;
    };
    for (uint64_t i = 0; i < count; ++i) {
        std::string id, translation;
        // The first entry outside the bytes ends the reading and what was read so far is kept.
        // This also stops a count that is too large for the file.
        if (!text(originals, i, id) || !text(translations, i, translation))
            break;
        // The entry with the empty id is the catalogue's header, not a name. An empty translation
        // is left out so that a lookup counts it as missing.
        if (!id.empty() && !translation.empty())
            out.emplace(std::move(id), std::move(translation));
    }
    return out;
}

std::vector<std::map<std::string, std::string>> CIsoNames::ReadList(const std::string& bytes, const char* key)
{
    std::vector<std::map<std::string, std::string>> out;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
    const QJsonValue list = doc.object().value(QString::fromUtf8(key));
    for (const QJsonValue entry : list.toArray()) {
        std::map<std::string, std::string> fields;
        const QJsonObject object = entry.toObject();
        // Fields that aren't strings are dropped. Malformed JSON or a missing key gives an empty
        // list.
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.value().isString())
                fields[it.key().toStdString()] = it.value().toString().toStdString();
        out.push_back(std::move(fields));
    }
    return out;
}

bool CIsoNames::Load(const std::string& jsonFolder, const std::string& localeFolder)
{
    std::string bytes;
    if (!ReadFile(jsonFolder + "/iso_3166-1.json", bytes))
        return false;
    // A field the entry lacks is created empty by the [] access, so commonName is empty for a
    // country that has none.
    for (auto& entry : ReadList(bytes, "3166-1"))
        if (entry.count("alpha_2"))
            m_countries[entry["alpha_2"]] = COUNTRY{entry["name"], entry["common_name"]};
    if (!ReadFile(jsonFolder + "/iso_3166-2.json", bytes))
        return false;
    for (auto& entry : ReadList(bytes, "3166-2")) {
        const std::string& code = entry["code"];
        // "CN-GD" is filed under "CN"; a code of another form is passed over.
        if (code.size() > 3 && code[2] == '-')
            m_divisions[code.substr(0, 2)].push_back(entry["name"]);
    }
    const std::string messages = localeFolder + "/zh_CN/LC_MESSAGES/";
    if (ReadFile(messages + "iso_3166-1.mo", bytes))
        m_countryZh = ReadCatalogue(bytes);
    if (ReadFile(messages + "iso_3166-2.mo", bytes))
        m_divisionZh = ReadCatalogue(bytes);
    return !m_countries.empty() && !m_divisions.empty();
}

std::string CIsoNames::CountryName(const std::string& alpha2) const
{
    const auto it = m_countries.find(alpha2);
    if (it == m_countries.end())
        return {};
    // The common name is tried before the formal one. Without a translation for either, the
    // English name is returned in the same order of preference.
    for (const std::string* english : {&it->second.commonName, &it->second.name})
        if (auto zh = m_countryZh.find(*english); !english->empty() && zh != m_countryZh.end())
            return zh->second;
    return it->second.commonName.empty() ? it->second.name : it->second.commonName;
}

std::string CIsoNames::DivisionName(const std::string& alpha2, const std::vector<std::string>& names) const
{
    const auto it = m_divisions.find(alpha2);
    if (it == m_divisions.end())
        return {};
    const std::string* match = nullptr;
    // The same name first; then a name the ISO one extends, when only one does.
    for (const std::string& name : names)
        for (const std::string& iso : it->second)
            if (!match && !name.empty() && SameNoCase(iso, name))
                match = &iso;
    // The names are tried in the caller's order. One that fits several ISO names is ambiguous, so
    // its match is dropped and the next name gets its turn.
    for (const std::string& name : names) {
        if (match || name.empty())
            break;
        int found = 0;
        for (const std::string& iso : it->second)
            if (StartsAsWord(iso, name) && found++ == 0)
                match = &iso;
        if (found > 1)
            match = nullptr;
    }
    if (!match)
        return {};
    // Unlike CountryName there is no English fallback: an empty string tells the caller that no
    // Chinese name is known.
    const auto zh = m_divisionZh.find(*match);
    return zh == m_divisionZh.end() ? std::string() : zh->second;
}
