#pragma once
// ADDR_CONTACT: one contact of the contact book, the book's file
// "addrboook.dat" and the contact cards inside a marker's pop-up HTML.

#include "win/String.h"
#include "win/Types.h"

#include <memory>
#include <vector>

struct ADDR_CONTACT {
    CString name;
    CString contact;
    CString group;
    CString remark;
    CString photo;
    int marked = 0; // on a marker already; not stored
};

using ADDR_CONTACTS = std::vector<std::unique_ptr<ADDR_CONTACT>>;

constexpr const char* ADDRBOOK_FILE = "addrboook.dat";
// The card of one contact; the markers let the program find the values again.
constexpr const char* ADDR_CARD_TEMPLATE =
    "<!ADDRBOOK><table><tr><td width=180 rowspan=2><!PIC><img width=180 src='$$PIC$$'></td><td width=150><font "
    "color=#000000 size=7><!NAME>$$NAME$$</font></td></tr><tr><td width=150><font "
    "color=#0000ff><!ADDR>$$ADDR$$</font></td></tr></table>";

// The contact's card; name, contact text and photo are escaped for HTML.
CString BuildAddrCard(const ADDR_CONTACT& contact);
// Appends one contact a card found in the text (group and remark empty).
void ParseAddrTemplate(const char* html, ADDR_CONTACTS& contacts);
// Writes the contacts back into the cards of the text; 1 when the text
// changed. No contacts empties the text. Missing markers change nothing and give 0.
int RebuildAddrTemplate(CString& html, const ADDR_CONTACTS& contacts);

// The stored form: int32 count, then name, contact, photo, group, remark as
// archive strings (code page 936).
std::vector<BYTE> AddrbookBytes(const ADDR_CONTACTS& contacts);
// FALSE (contacts unchanged) when the bytes are damaged or short.
BOOL AddrbookFromBytes(const BYTE* data, size_t size, ADDR_CONTACTS& contacts);

enum class ADDRBOOK_READ { missing, read, unreadable };
ADDRBOOK_READ ReadAddrbookFile(const char* path, ADDR_CONTACTS& contacts);
// Through the atomic save; FALSE with the reason in error.
BOOL WriteAddrbookFile(const char* path, const ADDR_CONTACTS& contacts, CString* error = nullptr);

CString HtmlEscape(const char* text);
CString HtmlUnescape(const char* text);
