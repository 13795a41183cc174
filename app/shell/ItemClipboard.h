#pragma once
// Drawing items on the system clipboard. The program's own form (MIME_TYPE)
// is a version word, the item file's layout (count, then each item's kind
// and record) and each item's zoom range, so that any instance of the
// program pastes the items back as they were; a KML document goes with it
// as text for other programs. Only kinds whose records read back are put.

#include "numerix/Vec.h"

#include <QByteArray>

#include <memory>
#include <vector>

class CDI_Base;
class QMimeData;

namespace ItemClipboard {

constexpr const char* MIME_TYPE = "application/x-kelvarhomeex-items";
constexpr int VERSION = 1;
// The KML document's name.
constexpr const char* KML_NAME = "KelvarHomeEx";

// The bytes of the items in the program's form; count (when given) gets the
// number of items written.
QByteArray Encode(const std::vector<CDI_Base*>& items, int* count = nullptr);
// The items of such bytes with their bounds made; false, and nothing in
// out, when the bytes are of another version, short or damaged.
bool Decode(const QByteArray& bytes, std::vector<std::unique_ptr<CDI_Base>>& out);

// The items in both forms, for the clipboard; null when none of them is of
// a kind the clipboard keeps. count (when given) gets the number in it.
std::unique_ptr<QMimeData> MakeMimeData(const std::vector<CDI_Base*>& items, int* count = nullptr);
// The clipboard holds items in the program's form (asked again only after
// the clipboard changed, as the menus ask on every idle moment).
bool HasItems();
// The clipboard's items; empty when it holds none or they do not read.
std::vector<std::unique_ptr<CDI_Base>> Get();
// The clipboard's bytes in the program's form, or empty.
QByteArray GetBytes();

// Moves an item by a longitude/latitude difference, whatever its kind keeps
// its place in, and makes its bound again.
void Shift(CDI_Base* item, const CVec2Temp<double>& by);

} // namespace ItemClipboard
