/*
 * Keeps contacts in two forms, as cards in an HTML page and as a binary archive. ParseAddrTemplate
 * reads the cards, and RebuildAddrTemplate writes contacts back by replacing just the values
 * between markers, with BuildAddrCard supplying cards the page lacks. Values are escaped on the
 * way in and unescaped on the way out, because a bare quote or '<' would end a field early.
 * AddrbookBytes and AddrbookFromBytes form the archive pair beneath the two file functions and
 * have to agree on the order of fields.
 */
#include "planview/AddrContact.h"

#include "basekit/AtomicFile.h"
#include "win/Archive.h"
#include "win/File.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The code below skips these markers with the literal lengths 6 for the picture and 7 for name and
// address, so a marker of another length needs those offsets changed too.
constexpr const char* MARK_BOOK = "<!ADDRBOOK>";
constexpr const char* MARK_PIC = "<!PIC>";
constexpr const char* MARK_NAME = "<!NAME>";
constexpr const char* MARK_ADDR = "<!ADDR>";
constexpr const char* SRC = "src='";

} // namespace

CString HtmlEscape(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += *p;
        }
    }
    return CString(out.c_str());
}

// Makes a single pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not '<'. An '&' that starts none of the five entities is copied as it stands.
CString HtmlUnescape(const char* text)
{
    static const struct {
        const char* entity;
        char c;
    } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (const char* p = text ? text : ""; *p;) {
        bool done = false;
        if (*p == '&')
            for (const auto& e : entities)
                if (std::strncmp(p, e.entity, std::strlen(e.entity)) == 0) {
                    out += e.c;
                    p += std::strlen(e.entity);
                    done = true;
                    break;
                }
        if (!done)
            out += *p++;
    }
    return CString(out.c_str());
}

CString BuildAddrCard(const ADDR_CONTACT& contact)
{
    CString card = ADDR_CARD_TEMPLATE;
    card.Replace("$$NAME$$", HtmlEscape(contact.name));
    card.Replace("$$ADDR$$", HtmlEscape(contact.contact));
    card.Replace("$$PIC$$", HtmlEscape(contact.photo));
    return card;
}

// Appends to contacts and stops at the first card that lacks a marker or a closing character;
// cards read before it are kept. Group and remark are not part of a card and stay at their
// defaults.
void ParseAddrTemplate(const char* html, ADDR_CONTACTS& contacts)
{
    const std::string text = html ? html : "";
    size_t at = 0;
    for (;;) {
        size_t pic = text.find(MARK_PIC, at);
        if (pic == std::string::npos)
            return;
        size_t src = text.find(SRC, pic + 6);
        if (src == std::string::npos)
            return;
        src += std::strlen(SRC);
        const size_t srcEnd = text.find('\'', src);
        if (srcEnd == std::string::npos)
            return;
        const size_t name = text.find(MARK_NAME, srcEnd);
        if (name == std::string::npos)
            return;
        const size_t nameEnd = text.find('<', name + 7);
        if (nameEnd == std::string::npos)
            return;
        const size_t addr = text.find(MARK_ADDR, nameEnd);
        if (addr == std::string::npos)
            return;
        const size_t addrEnd = text.find('<', addr + 7);
        if (addrEnd == std::string::npos)
            return;
        auto contact = std::make_unique<ADDR_CONTACT>();
        contact->photo = HtmlUnescape(text.substr(src, srcEnd - src).c_str());
        contact->name = HtmlUnescape(text.substr(name + 7, nameEnd - name - 7).c_str());
        contact->contact = HtmlUnescape(text.substr(addr + 7, addrEnd - addr - 7).c_str());
        contacts.push_back(std::move(contact));
        // Goes on behind this card's address, so the next search finds the following card.
        at = addrEnd;
    }
}

// Edits a copy, so html is untouched when a card turns out incomplete. Returns 1 when html was
// replaced, and 0 both for a broken card and for a page that already matches; an empty list clears
// html and returns 1.
int RebuildAddrTemplate(CString& html, const ADDR_CONTACTS& contacts)
{
    if (contacts.empty()) {
        html.Empty();
        return 1;
    }
    std::string copy = html.str();
    size_t at = 0;
    // Replaces the text from `from` up to the next `end` by value; npos when
    // the end is missing.
    auto replaceUpTo = [&copy](size_t from, char end, const CString& value) -> size_t {
        const size_t stop = copy.find(end, from);
        if (stop == std::string::npos)
            return std::string::npos;
        copy.replace(from, stop - from, value.str());
        return from + size_t(value.GetLength());
    };
    bool appended = false;
    for (size_t i = 0; i < contacts.size(); ++i) {
        const size_t book = copy.find(MARK_BOOK, at);
        if (book == std::string::npos) {
            // Reached when the page has fewer cards than there are contacts: with two cards and
            // three contacts, i is 2 here and one card is appended.
            for (size_t j = i; j < contacts.size(); ++j)
                copy += "\r\n" + BuildAddrCard(*contacts[j]).str();
            appended = true;
            break;
        }
        const size_t pic = copy.find(MARK_PIC, book);
        if (pic == std::string::npos)
            return 0;
        const size_t src = copy.find(SRC, pic + 6);
        if (src == std::string::npos || replaceUpTo(src + std::strlen(SRC), '\'', HtmlEscape(contacts[i]->photo)) == std::string::npos)
            return 0;
        // Searching from src stays valid after the replacement, since only text behind that
        // position has moved. The escaped photo holds no '<', so it cannot be taken for a marker.
        const size_t name = copy.find(MARK_NAME, src);
        if (name == std::string::npos || replaceUpTo(name + 7, '<', HtmlEscape(contacts[i]->name)) == std::string::npos)
            return 0;
        const size_t addr = copy.find(MARK_ADDR, name);
        if (addr == std::string::npos || replaceUpTo(addr + 7, '<', HtmlEscape(contacts[i]->contact)) == std::string::npos)
            return 0;
        at = addr + 7;
    }
    // With three cards and two contacts, everything from the third book marker to the end is cut.
    // After appending there can be no surplus card.
    if (!appended) {
        const size_t extra = copy.find(MARK_BOOK, at);
        if (extra != std::string::npos)
            copy.erase(extra);
    }
    if (copy == html.str())
        return 0;
    html = CString(copy.c_str());
    return 1;
}

std::vector<BYTE> AddrbookBytes(const ADDR_CONTACTS& contacts)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, 4096);
        ar << int(contacts.size());
        for (const auto& c : contacts)
            ar << c->name << c->contact << c->photo << c->group << c->remark;
        // Flushes the archive's buffer into the memory file before its bytes are taken.
        ar.Close();
    }
    return file.Data();
}

BOOL AddrbookFromBytes(const BYTE* data, size_t size, ADDR_CONTACTS& contacts)
{
    CMemFile file(data, UINT(size));
    // Contacts are collected here first, so data that fails halfway adds nothing to the caller's
    // list.
    ADDR_CONTACTS read;
    try {
        CArchive ar(&file, CArchive::load, 4096);
        int count = 0;
        ar >> count;
        if (count < 0)
            return FALSE;
        for (int i = 0; i < count; ++i) {
            auto c = std::make_unique<ADDR_CONTACT>();
            ar >> c->name >> c->contact >> c->photo >> c->group >> c->remark;
            read.push_back(std::move(c));
        }
        ar.Close();
    } catch (const std::exception&) {
        return FALSE;
    }
    for (auto& c : read)
        contacts.push_back(std::move(c));
    return TRUE;
}

ADDRBOOK_READ ReadAddrbookFile(const char* path, ADDR_CONTACTS& contacts)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Tells a file that does not exist from one that cannot be opened. errno has to be read
        // before another call can change it.
        return errno == ENOENT ? ADDRBOOK_READ::missing : ADDRBOOK_READ::unreadable;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return ADDRBOOK_READ::unreadable;
    const std::string data = bytes.str();
    if (!AddrbookFromBytes(reinterpret_cast<const BYTE*>(data.data()), data.size(), contacts))
        return ADDRBOOK_READ::unreadable;
    return ADDRBOOK_READ::read;
}

BOOL WriteAddrbookFile(const char* path, const ADDR_CONTACTS& contacts, CString* error)
{
    // The complete archive is built in memory before the write is called.
    const std::vector<BYTE> bytes = AddrbookBytes(contacts);
    return FileBufferWriteAtomic(path, bytes.data(), bytes.size(), error);
}
