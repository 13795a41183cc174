/*
 * Maps the Windows face names a program asks for to installed families and builds Qt fonts from
 * them. A FontFamily resolves its name through ResolveFontFamily, which keeps its answers in a
 * cache shared by all threads; a Font takes over the family's status and refuses sizes that are
 * not positive. At drawing time EmPixels turns the size into pixels, and ToQFont makes the QFont
 * for that size and remembers the last one.
 */
#include "gdiplus/Font.h"

#include "gdiplus/QtBridge.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QThread>

#include <mutex>

namespace Gdiplus {

namespace {

constexpr const char* kChineseFamily = "WenQuanYi Micro Hei";
constexpr const char* kSansFamily = "Liberation Sans";
constexpr const char* kSerifFamily = "Liberation Serif";
constexpr const char* kMonoFamily = "Liberation Mono";

struct FaceMapping {
    const char* face;
    const char* family;
};

// The Windows faces the program names, and what stands in for them here.
constexpr FaceMapping kFaceMappings[] = {
    {"黑体", kChineseFamily},         {"宋体", kChineseFamily},        {"新宋体", kChineseFamily},
    {"微软雅黑", kChineseFamily},     {"楷体", kChineseFamily},        {"楷体_GB2312", kChineseFamily},
    {"仿宋", kChineseFamily},         {"仿宋_GB2312", kChineseFamily}, {"隶书", kChineseFamily},
    {"幼圆", kChineseFamily},         {"SimHei", kChineseFamily},      {"SimSun", kChineseFamily},
    {"NSimSun", kChineseFamily},      {"Microsoft YaHei", kChineseFamily}, {"KaiTi", kChineseFamily},
    {"FangSong", kChineseFamily},     {"Arial", kSansFamily},          {"Microsoft Sans Serif", kSansFamily},
    {"MS Sans Serif", kSansFamily},   {"MS Shell Dlg", kSansFamily},   {"MS Shell Dlg 2", kSansFamily},
    {"Tahoma", kSansFamily},          {"Verdana", kSansFamily},        {"Segoe UI", kSansFamily},
    {"Calibri", kSansFamily},         {"Arial Black", kSansFamily},    {"Times New Roman", kSerifFamily},
    {"Courier New", kMonoFamily},
};

std::once_flag g_substitutionsOnce;

// Line metrics are taken at a large pixel size and scaled: pixel sizes do
// not depend on the device's dpi, so the figures are the same everywhere.
constexpr int kMetricsPixels = 1000;

} // namespace

// Covers fonts that Qt code creates by face name without going through FontFamily. FontFamily
// itself gets the family from the table directly.
void InstallFontSubstitutions()
{
    std::call_once(g_substitutionsOnce, [] {
        for (const FaceMapping& m : kFaceMappings)
            QFont::insertSubstitutions(QString::fromUtf8(m.face), {QString::fromUtf8(m.family)});
    });
}

namespace {

// The uncached lookup. The table comes first and ignores case, so "arial" finds Arial.
QString LookUpFontFamily(const QString& face)
{
    for (const FaceMapping& m : kFaceMappings) {
        if (face.compare(QString::fromUtf8(m.face), Qt::CaseInsensitive) == 0) {
            const QString family = QString::fromUtf8(m.family);
            // A face in the table stands or falls with its substitute: if that is not installed
            // the result is empty, even where the face itself is present.
            return QFontDatabase::hasFamily(family) ? family : QString();
        }
    }
    return QFontDatabase::hasFamily(face) ? face : QString();
}

// Every label of a large KML file makes a font: asking fontconfig for each
// took most of the reading time. The answers are kept until the fonts of
// the application change.
struct FamilyCache {
    // Guards both fields below, in ResolveFontFamily as well as in the two signal handlers.
    std::mutex lock;
    QHash<QString, QString> families;
    // True while the handlers that empty the cache are connected. Answers are stored and read only
    // then, since otherwise nothing would drop them when the fonts change.
    bool watching = false;
};

FamilyCache& Families()
{
    static FamilyCache cache;
    return cache;
}

} // namespace

QString ResolveFontFamily(const QString& face)
{
    InstallFontSubstitutions();
    if (face.isEmpty())
        return QString();
    FamilyCache& cache = Families();
    {
        std::lock_guard guard(cache.lock);
        // The handlers are connected once, by the first call made in the application's own thread.
        // Until then, and before the application exists, each call does the full lookup.
        if (!cache.watching && qGuiApp && QThread::currentThread() == qGuiApp->thread()) {
            cache.watching = true;
            QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, [] {
                std::lock_guard inner(Families().lock);
                Families().families.clear();
            });
            // The connections end with the application object. Resetting the flag lets a later
            // application connect anew and keeps answers from outliving this one.
            QObject::connect(qGuiApp, &QObject::destroyed, [] {
                std::lock_guard inner(Families().lock);
                Families().families.clear();
                Families().watching = false;
            });
        }
        if (cache.watching) {
            const auto found = cache.families.constFind(face);
            if (found != cache.families.constEnd())
                return found.value();
        }
    }
    // Done without the lock, so a slow font query does not hold up threads whose face is already
    // cached. Two threads may look up the same new face; the second insert merely replaces the
    // first.
    const QString family = LookUpFontFamily(face);
    std::lock_guard guard(cache.lock);
    // Asked again because the application may have gone while the lock was free.
    if (cache.watching)
        cache.families.insert(face, family);
    return family;
}

FontFamily::FontFamily() = default;

FontFamily::FontFamily(const WCHAR* name, const FontCollection*)
{
    // No name is a bad argument, whereas a name that resolves to nothing gives FontFamilyNotFound.
    if (!name) {
        m_status = InvalidParameter;
        return;
    }
    m_name = name;
    m_resolved = ResolveFontFamily(QString::fromStdWString(m_name));
    m_status = m_resolved.isEmpty() ? FontFamilyNotFound : Ok;
}

Status FontFamily::GetFamilyName(WCHAR name[LF_FACESIZE], LANGID) const
{
    if (!name)
        return InvalidParameter;
    // Leaves room for the terminator: a name of 40 characters is cut to 31.
    const size_t n = std::min(m_name.size(), size_t(LF_FACESIZE - 1));
    std::copy_n(m_name.begin(), n, name);
    name[n] = L'\0';
    // The name is written even when the family was not found, so the status tells of the family
    // and not of the copying.
    return m_status;
}

// Built at the first call and shared by all callers, who must not delete it; the serif and
// monospace families work the same way.
const FontFamily* FontFamily::GenericSansSerif()
{
    static const FontFamily family(L"Microsoft Sans Serif");
    return &family;
}

const FontFamily* FontFamily::GenericSerif()
{
    static const FontFamily family(L"Times New Roman");
    return &family;
}

const FontFamily* FontFamily::GenericMonospace()
{
    static const FontFamily family(L"Courier New");
    return &family;
}

Font::Font(const WCHAR* face, REAL emSize, INT style, Unit unit, const FontCollection* collection)
    : m_family(face, collection), m_size(emSize), m_style(style), m_unit(unit)
{
    m_status = m_family.GetLastStatus();
    // Written as a negation so that a size that is not a number is refused along with zero and
    // negative ones. An error of the family takes precedence.
    if (m_status == Ok && !(emSize > 0))
        m_status = InvalidParameter;
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : m_family(family ? *family : FontFamily()), m_size(emSize), m_style(style), m_unit(unit)
{
    // Without a family the font holds an empty one and reports InvalidParameter.
    m_status = family ? m_family.GetLastStatus() : InvalidParameter;
    if (m_status == Ok && !(emSize > 0))
        m_status = InvalidParameter;
}

Status Font::GetFamily(FontFamily* family) const
{
    if (!family)
        return InvalidParameter;
    *family = m_family;
    return m_status;
}

// At 96 dpi, 12 points make 12 * 96 / 72 = 16 pixels, and 25.4 millimetres make 96. Units without
// a case are taken as pixels already, whatever the dpi.
REAL Font::EmPixels(REAL dpi) const
{
    switch (m_unit) {
    case UnitPoint: return m_size * dpi / 72.0f;
    case UnitInch: return m_size * dpi;
    case UnitDocument: return m_size * dpi / 300.0f;
    case UnitMillimeter: return m_size * dpi / 25.4f;
    default: return m_size;
    }
}

QFont Font::ToQFont(REAL emPixels) const
{
    // A stored item may carry any size: the font engines take up to 16 bits.
    constexpr REAL kLargest = 32767;
    // Rounds to the nearest whole pixel, 15.6 to 16, within 1 to 32767. Sizes below 1, and values
    // that are not numbers, become 1, because Qt does not accept a pixel size of zero or less.
    const int pixels = emPixels >= 1 ? int(std::min(emPixels, kLargest) + 0.5f) : 1;
    // One lock serves all fonts. A mutex as a member would take away the implicit copying that
    // Clone relies on.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    // The remembered size starts at -1 and pixels is at least 1, so the first call always builds
    // the font.
    if (pixels == m_nQFontPixels)
        return m_qfont;
    QFont f(m_family.ResolvedFamily());
    f.setPixelSize(pixels);
    // The style is a set of bits, so bold and italic can be on together.
    f.setBold((m_style & FontStyleBold) != 0);
    f.setItalic((m_style & FontStyleItalic) != 0);
    f.setUnderline((m_style & FontStyleUnderline) != 0);
    f.setStrikeOut((m_style & FontStyleStrikeout) != 0);
    m_qfont = f;
    m_nQFontPixels = pixels;
    return f;
}

REAL Font::GetHeight(REAL dpi) const
{
    if (m_status != Ok)
        return 0;
    const QFontMetricsF fm(ToQFont(kMetricsPixels));
    // A spacing of 1150 measured at 1000 pixels gives 18.4 for a font of 16 pixels. Scaling keeps
    // the fraction that measuring at a small size could lose to rounding.
    return REAL(fm.lineSpacing() * EmPixels(dpi) / kMetricsPixels);
}

// Both generic formats are single shared objects, returned as const so that callers must Clone one
// before changing it.
const StringFormat* StringFormat::GenericDefault()
{
    static const StringFormat format;
    return &format;
}

const StringFormat* StringFormat::GenericTypographic()
{
    static const StringFormat format(StringFormatFlagsNoClip | StringFormatFlagsNoFitBlackBox);
    return &format;
}

} // namespace Gdiplus
