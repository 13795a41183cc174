/*
 * Turns drawing items into bytes and back, and puts those bytes on the clipboard or takes them
 * from it. Encode and Decode are mirror images and must change together, with VERSION telling the
 * layouts apart; the undo stack keeps its states in the same bytes. Copying runs from MakeMimeData
 * through Encode, pasting from GetBytes through Decode, and Shift can then move an item whatever
 * its kind.
 */
#include "app/shell/ItemClipboard.h"

#include "planview/3DSound.h"
#include "planview/DIFlow.h"
#include "planview/DILineNames.h"
#include "planview/DILines.h"
#include "planview/DIMarker.h"
#include "planview/DIModel.h"
#include "planview/DIPicture.h"
#include "planview/DI_Base.h"
#include "win/Archive.h"
#include "win/File.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <cmath>
#include <cstdint>

namespace ItemClipboard {

namespace {

// Zoom ranges a view can show; anything else is damage.
// Ranges widened about their middle to show at every level reach below 0.
constexpr float ZOOM_LOW = -64, ZOOM_HIGH = 64;

// A range of -2 to 30 passes; 20 to 10 does not, nor does one with a NaN or an infinite end.
bool ZoomRangeOk(float from, float to)
{
    return std::isfinite(from) && std::isfinite(to) && from >= ZOOM_LOW && to <= ZOOM_HIGH && from <= to;
}

} // namespace

QByteArray Encode(const std::vector<CDI_Base*>& items, int* count)
{
    if (count)
        *count = 0;
    CMemFile file;
    try {
        CArchive ar(&file, CArchive::store);
        ar << int32_t(VERSION);
        const std::vector<CDI_Base*> written = CDI_Base::DrawItemsStore(ar, items);
        // The ranges follow the records of the items actually written, in the same order, since
        // Decode pairs them by position alone.
        for (CDI_Base* item : written)
            ar << item->zmin << item->zmax;
        ar.Close();
        // Set only after everything is stored, so a failure leaves the count at 0 beside the empty
        // bytes.
        if (count)
            *count = int(written.size());
    } catch (const std::exception&) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(file.Data().data()), qsizetype(file.Data().size()));
}

bool Decode(const QByteArray& bytes, std::vector<std::unique_ptr<CDI_Base>>& out)
{
    out.clear();
    if (bytes.isEmpty())
        return false;
    CMemFile file(reinterpret_cast<const BYTE*>(bytes.constData()), UINT(bytes.size()));
    // These plain pointers are owned here until out takes them over below.
    std::vector<CDI_Base*> read;
    bool whole = false;
    try {
        CArchive ar(&file, CArchive::load);
        int32_t version = 0;
        ar >> version;
        if (version == VERSION && CDI_Base::DrawItemsRead(ar, read)) {
            whole = true;
            for (CDI_Base* item : read) {
                float from = 0, to = 0;
                ar >> from >> to;
                if (!ZoomRangeOk(from, to)) {
                    whole = false;
                    break;
                }
                item->zmin = from;
                item->zmax = to;
            }
        }
    } catch (const std::exception&) {
        whole = false;
    }
    // Done for a failed read as well: the items read before the damage are then deleted by
    // clearing out.
    for (CDI_Base* item : read)
        out.emplace_back(item);
    if (!whole) {
        out.clear();
        return false;
    }
    for (auto& item : out)
        item->CalcBound();
    return true;
}

std::unique_ptr<QMimeData> MakeMimeData(const std::vector<CDI_Base*>& items, int* count)
{
    int written = 0;
    const QByteArray bytes = Encode(items, &written);
    if (count)
        *count = written;
    // The count is tested and not the bytes, because Encode stores the version word even when no
    // item follows it.
    if (written == 0)
        return nullptr;
    // The KML text gets only the kinds that the program's own form can hold, so both forms
    // describe the same items.
    std::vector<CDI_Base*> kept;
    for (CDI_Base* item : items)
        if (item && CDI_Base::HasReadableRecord(item->Type()))
            kept.push_back(item);
    auto data = std::make_unique<QMimeData>();
    data->setData(MIME_TYPE, bytes);
    data->setText(QString::fromUtf8(CDI_Base::ExportKmlText(kept, KML_NAME).GetString()));
    return data;
}

bool HasItems()
{
    // The answer of the clipboard now in use, until it says it changed.
    static QPointer<QClipboard> board;
    static bool known = false;
    static bool has = false;
    QClipboard* current = QGuiApplication::clipboard();
    if (!current)
        return false;
    // The connection belongs to one clipboard object, so another object needs its own and a fresh
    // answer. The QPointer turns null when the old one is destroyed, so a new one at the same
    // address is noticed too.
    if (board != current) {
        board = current;
        known = false;
        QObject::connect(current, &QClipboard::dataChanged, current, [] { known = false; });
    }
    if (!known) {
        const QMimeData* data = current->mimeData();
        has = data && data->hasFormat(MIME_TYPE);
        known = true;
    }
    return has;
}

QByteArray GetBytes()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(MIME_TYPE) ? data->data(MIME_TYPE) : QByteArray();
}

std::vector<std::unique_ptr<CDI_Base>> Get()
{
    std::vector<std::unique_ptr<CDI_Base>> items;
    // The result can be ignored, as a failed Decode leaves items empty.
    Decode(GetBytes(), items);
    return items;
}

// Each kind is moved through the members that hold its place; a kind without a case stays where it
// is and only has its bound made again. A null item is ignored.
void Shift(CDI_Base* item, const CVec2Temp<double>& by)
{
    if (!item)
        return;
    switch (item->Type()) {
    case DI_LINES:
    case DI_POLYGON:
    case DI_NEWLINES:
    case DI_NEWPOLYGON: {
        auto* lines = static_cast<CDILines*>(item);
        // The moved points go in as a whole through SetCoords, not by changing the item's own list
        // in place.
        std::vector<CVec2Temp<double>> points = lines->m_vCoords;
        for (CVec2Temp<double>& v : points)
            v += by;
        lines->SetCoords(points);
        break;
    }
    case DI_LINENAMES: {
        // Its stations move with its vertices.
        item->CalcBound();
        // Both corners move by the same difference, so the box keeps its extent; CalcBound ran
        // first so that they are current.
        CVec2Temp<double> lt = item->lt + by, br = item->br + by;
        CSize size;
        item->SetBound(lt, br, size);
        break;
    }
    case DI_ELLIPSE:
    case DI_RECT:
        item->lt += by;
        item->br += by;
        break;
    case DI_FLOW:
        for (CVec2Temp<double>& v : static_cast<CDIFlow*>(item)->m_vCoords)
            v += by;
        break;
    case DI_TEXT:
    case DI_ARROW:
        item->m_vCoord += by;
        break;
    case DI_MARKER:
        static_cast<CDIMarker*>(item)->m_vPos += by;
        break;
    case DI_MODEL:
        static_cast<CDIModel*>(item)->m_vPos += by;
        break;
    case DI_PICTURE:
        static_cast<CDIPicture*>(item)->m_vPos += by;
        break;
    case DI_3DSOUND:
        static_cast<C3DSound*>(item)->m_vPos += by;
        break;
    default:
        break;
    }
    item->CalcBound();
}

} // namespace ItemClipboard
