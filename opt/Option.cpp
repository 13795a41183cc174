/*
 * Keeps the program's settings in memory and carries them to and from a single binary file in the
 * program folder. The constructor gives every setting a default, LoadOption then overlays what the
 * file holds, and SaveOption writes the whole record back. Both directions run through the same
 * Serialize chain, in which COption handles its own fields and then hands the archive to its
 * nested records in a fixed order. One lock guards the settings and is taken again by nested calls
 * on the same thread. LoadOption also decides what happens to a file that is absent, unreadable,
 * damaged or of another layout, and keeps a copy before anything replaces the last two.
 */
#include "opt/Option.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Handles.h"
#include "basekit/Trace.h"
#include "gdiplus/Pen.h"
#include "paintkit/GdiArchive.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

COption* theOption = nullptr;

namespace {

constexpr const char* kOptionFileFormat = "%skelvar0.opt";
constexpr const char* kDamagedSuffix = ".bad";
constexpr const char* kFirstRunQuestion = "系统初次运行, 下一步将设置离线数据缓存目录.";
constexpr const char* kCacheFolderTitle = "请设置离线数据缓存目录";
constexpr const char* kDefaultWaterMarkText = "KelvarHomeEx 地图 制作";

// One field of the record in the archive's direction, so that the stored
// order is written down once for both.
template <class V>
void Field(CArchive& ar, V& value)
{
    // An archive that runs out of data throws from the read, so fields taken before that point
    // hold the file's values and later ones keep their defaults. LoadOption relies on this for
    // damaged files.
    if (ar.IsStoring())
        ar << value;
    else
        ar >> value;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<BYTE> ReadWholeFile(const CString& path)
{
    std::vector<BYTE> bytes;
    FilePtr file(std::fopen(path.GetString(), "rb"));
    BYTE block[4096];
    for (size_t n; file && (n = std::fread(block, 1, sizeof block, file.get())) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    return bytes;
}

// An empty text becomes "/", and a text that already ends in '/' comes back unchanged, so it can
// be applied repeatedly.
CString WithSeparator(CString folder)
{
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '/')
        folder += '/';
    return folder;
}

// Treats a variable that is set but empty like one that is not set. The pointer belongs to the
// environment and must not be freed.
const char* NonEmptyEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Makes every missing folder of the path (which ends in '/') readable by its
// owner alone; folders that exist keep their mode.
BOOL CreatePrivatePath(const CString& path)
{
    const std::string p = path.GetString();
    // The search starts at 1 to skip the root's own separator: "/a/b/" makes "/a", then "/a/b". A
    // last part without a '/' after it is not made, which is why the path must end in one.
    for (size_t sep = p.find('/', 1); sep != std::string::npos; sep = p.find('/', sep + 1)) {
        const std::string folder = p.substr(0, sep);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return FALSE;
    }
    // EEXIST is also reported when a plain file has the name, so the result depends on the whole
    // path being a folder now.
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

CString COption::GetDefaultCachePath()
{
    // The Windows rule takes the user's own temporary folder, which is kept
    // across restarts; its counterpart here is the user's cache folder, not
    // the temporary folder every user of the machine shares. A relative
    // XDG_CACHE_HOME is invalid and ignored.
    const char* cache = NonEmptyEnvironment("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return WithSeparator(cache) + DEFAULT_CACHE_FOLDER;
    const char* home = NonEmptyEnvironment("HOME");
    if (!home) {
        // Without HOME the folder comes from the user database, and "/" stands in when that has
        // none either.
        const passwd* user = ::getpwuid(::getuid());
        home = user && user->pw_dir && *user->pw_dir ? user->pw_dir : "/";
    }
    return WithSeparator(home) + ".cache/" + DEFAULT_CACHE_FOLDER;
}

// ---------------------------------------------------------------- records

COption::SIDE_BAR::SIDE_BAR()
    : m_bPlacemarkLib(1), m_bBoundaryQuery(1), m_bWorldBoundary(1), m_bLayerLib(1), m_bBusQuery(1),
      m_bAdminPlaceNames(0), m_bTabIcons(1)
{
}

void COption::SIDE_BAR::Serialize(CArchive& ar)
{
    // This order is the layout in the file and need not match the constructor's. Adding, removing
    // or moving a field here, or in any other nested record, shifts everything stored after it, so
    // kSchema has to change with it; otherwise older files would be read into the wrong fields.
    Field(ar, m_bBusQuery);
    Field(ar, m_bPlacemarkLib);
    Field(ar, m_bBoundaryQuery);
    Field(ar, m_bLayerLib);
    Field(ar, m_bAdminPlaceNames);
    Field(ar, m_bTabIcons);
    Field(ar, m_bWorldBoundary);
}

COption::SNAPSHOT::SNAPSHOT() : m_nFormat(0), m_bWholeWindow(1), m_nVideoFormat(0), m_nFrameRate(5), m_bCursor(1) {}

void COption::SNAPSHOT::Serialize(CArchive& ar)
{
    // COption stores this record last, so a file that was cut short loses these fields first.
    Field(ar, m_nFormat);
    Field(ar, m_bWholeWindow);
    Field(ar, m_nVideoFormat);
    Field(ar, m_nFrameRate);
    Field(ar, m_bCursor);
}

COption::DRAW_ITEM::DRAW_ITEM()
    : m_bEnabled(0), m_nRunInterval(100), m_nTimeDisplay(3), m_nUpdateLimit(500), m_bSelectShadow(1)
{
}

void COption::DRAW_ITEM::Serialize(CArchive& ar)
{
    // m_nUpdateLimit is not part of the stored record and is back at 500 after each start.
    Field(ar, m_bEnabled);
    Field(ar, m_nRunInterval);
    Field(ar, m_nTimeDisplay);
    Field(ar, m_bSelectShadow);
}

COption::ADDRESS_LIB::ADDRESS_LIB() : m_bEnabled(0), m_bAutoUpdate(0) {}

void COption::ADDRESS_LIB::Serialize(CArchive& ar)
{
    Field(ar, m_bEnabled);
    Field(ar, m_bAutoUpdate);
}

// The font colour is alpha, red, green, blue: 0x64c80000 is alpha 100 of 255 with red 200, a
// translucent dark red.
COption::WATER_MARK::WATER_MARK()
    : m_nMode(0), m_strText(kDefaultWaterMarkText), m_font("Arial", 14, Gdiplus::Color(0x64c80000)), m_bImage(1),
      m_bText(1)
{
}

void COption::WATER_MARK::Serialize(CArchive& ar)
{
    Field(ar, m_strText);
    Field(ar, m_nMode);
    Field(ar, m_strImage);
    Field(ar, m_bImage);
    Field(ar, m_bText);
    m_font.Serialize(ar);
}

COption::CONTOUR_MAKE::CONTOUR_MAKE()
    : m_strName("标准"), m_nOption1(1), m_clrFirst(0xff00ff00), m_clrSecond(0xffffff00), m_nOption2(1), m_nStep1(50),
      m_nOption3(1), m_clrThird(0xffffffff), m_nOption4(1), m_nStep2(50), m_fLabelFactor(1.0f), m_nOption5(1),
      m_nOption6(1), m_nStep3(50), m_ptFirst(0.0f, 0.0f), m_ptSecond(1.0f, 2.0f), m_b2D(1), m_nOption7(0),
      m_fOption(10.0f), m_nOption8(2)
{
}

COption::CONTOUR_MAKE::CONTOUR_MAKE(const CONTOUR_MAKE& other) = default;
COption::CONTOUR_MAKE& COption::CONTOUR_MAKE::operator=(const CONTOUR_MAKE& other) = default;
COption::CONTOUR_MAKE::~CONTOUR_MAKE() = default;

void COption::CONTOUR_MAKE::Serialize(CArchive& ar)
{
    // The numbered options are stored out of numerical order, so go by this list and not by the
    // names when comparing it with a file.
    Field(ar, m_nOption1);
    Field(ar, m_clrFirst);
    Field(ar, m_clrSecond);
    Field(ar, m_clrThird);
    Field(ar, m_nOption3);
    Field(ar, m_strName);
    Field(ar, m_nStep2);
    Field(ar, m_nOption4);
    Field(ar, m_fLabelFactor);
    Field(ar, m_ptFirst);
    Field(ar, m_ptSecond);
    Field(ar, m_nOption5);
    Field(ar, m_nOption6);
    Field(ar, m_nStep3);
    Field(ar, m_nOption2);
    Field(ar, m_nStep1);
    Field(ar, m_b2D);
    Field(ar, m_nOption7);
    Field(ar, m_fOption);
    Field(ar, m_nOption8);
}

COption::CONTOUR_OUTPUT::CONTOUR_OUTPUT() : m_nMethod(1), m_nSurfer(0), m_nViewChoice(1), m_nCadProgram(0) {}

void COption::CONTOUR_OUTPUT::Serialize(CArchive& ar)
{
    Field(ar, m_nMethod);
    Field(ar, m_nSurfer);
    Field(ar, m_nViewChoice);
    Field(ar, m_nCadProgram);
    // The nested record sits inline at the end, without a length or header of its own.
    m_ContourMake.Serialize(ar);
}

COption::GRATICULE::GRATICULE()
    : m_bInView(0), m_bInMosaic(0), m_nLineWidth(0), m_clrLine(0x6400ff00), m_nColumns(3), m_nRows(3),
      m_bstrFont("Arial"), m_nFontSize(12), m_clrFont(0xffffff00)
{
}

void COption::GRATICULE::Serialize(CArchive& ar)
{
    Field(ar, m_nRows);
    Field(ar, m_nColumns);
    Field(ar, m_bInMosaic);
    Field(ar, m_bInView);
    Field(ar, m_clrLine);
    Field(ar, m_nLineWidth);
    Field(ar, m_bstrFont);
    Field(ar, m_nFontSize);
    Field(ar, m_clrFont);
}

Gdiplus::Pen* COption::GRATICULE::CreatePen() const
{
    // A stored width of 0 gives a pen of width 1, and 2 gives 3. The caller owns the pen and must
    // delete it.
    return new Gdiplus::Pen(m_clrLine, Gdiplus::REAL(m_nLineWidth + 1));
}

COption::GOOGLE_EARTH::GOOGLE_EARTH()
    : m_bCloseOnExit(1), m_nDelay(100), m_fHeightKm(1.0f), m_bDrawBox(1), m_nSpeed(100), m_nPlanet(0),
      m_nImageryVersion(150), m_nReserved1(0), m_nReserved2(0)
{
}

void COption::GOOGLE_EARTH::Serialize(CArchive& ar)
{
    Field(ar, m_bCloseOnExit);
    Field(ar, m_fHeightKm);
    Field(ar, m_nDelay);
    Field(ar, m_bDrawBox);
    Field(ar, m_nSpeed);
    // Both reserved numbers hold their places in the record; without them m_nPlanet would be read
    // from the wrong bytes.
    Field(ar, m_nReserved1);
    Field(ar, m_nReserved2);
    Field(ar, m_nPlanet);
    Field(ar, m_nImageryVersion);
}

const char* COption::GOOGLE_EARTH::GetPlanetName() const
{
    // A loaded record can hold any number, so a value outside 0 to 2 gives an empty text and never
    // null.
    switch (m_nPlanet) {
    case 0: return "地球";
    case 1: return "火星";
    case 2: return "月球";
    default: return "";
    }
}

// ---------------------------------------------------------------- COption

COption::COption()
    : m_bResumeFailed(0), m_bShowCenterCross(1), m_bStartAtHome(0), m_bShowPlaceNames(0), m_bSyncViews(1),
      m_bShowLogo(1), m_nDownloadThreads(5), m_nRetries(5), m_nFailTimeLimit(30), m_nCoordFormat(0), m_nAreaUnit(0),
      m_nLengthUnit(0), m_nRulerUnit(0), m_bWeather(1), m_bLayerNameInTitle(1), m_bPlacemarkLayer(0),
      m_bOrbitCalc(0), m_bDblClickFullScreen(0), m_clrHollowFill(0xff000000), m_bMapService(1), m_bQualityFirst(0),
      m_bShowScale(1), m_nWheelStep(10), m_bNavBar(1), m_nDistanceMethod(0), m_bOruxMapsDB(1), m_bSingleLayer(1),
      m_nWheelAction(1), m_nDemSource(1), m_nJpegQuality(100), m_bLog(0), m_bOfflineMosaic(0), m_bTextButtons(1)
{
    m_strExePath = GetProgramFolder();
    // The options and profile files are written here from the first start on.
    CreatePath(m_strExePath);
    // Gives a usable cache folder before any file is read. The temp path is the cache folder
    // itself until SetUpFolders moves it to the "temp/" folder below.
    m_strCachePath = GetDefaultCachePath();
    CreatePrivatePath(m_strCachePath);
    m_strTempPath = m_strCachePath;
}

COption::~COption() { AfxTraceTime("option exit"); }

CString COption::GetPathOption() const
{
    CSingleLock lock(&m_lock, TRUE);
    CString path;
    // The format adds no separator, so m_strExePath must end in '/': "/opt/app/" gives
    // "/opt/app/kelvar0.opt".
    path.Format(kOptionFileFormat, m_strExePath.GetString());
    return path;
}

// Callers hold m_lock and make sure that m_strCachePath ends in '/', since "temp/" is appended
// directly: "/data/map/" gives "/data/map/temp/".
void COption::SetUpFolders()
{
    // A stored folder is kept as the user chose it; only what is missing of
    // it is made, private like the default.
    CreatePrivatePath(m_strCachePath);
    m_strTempPath = m_strCachePath + "temp/";
    CreatePrivatePath(m_strTempPath);
}

void COption::Serialize(CArchive& ar)
{
    // SaveOption already holds this lock when it gets here, so m_lock must allow the same thread
    // to enter again.
    CSingleLock lock(&m_lock, TRUE);
    if (ar.IsStoring()) {
        // These two numbers must stay first, because LoadOption also reads them straight from the
        // first eight bytes of the file.
        ar << kVersion << kSchema;
    } else {
        int version = 0, schema = 0;
        ar >> version >> schema;
        // Returns normally with no field touched, so the caller cannot tell a mismatch from a full
        // load by the call alone.
        if (version != kVersion || schema != kSchema) {
            AfxTraceTime("options file of version %d schema %d: defaults used", version, schema);
            SetUpFolders();
            return;
        }
    }
    Field(ar, m_bResumeFailed);
    Field(ar, m_strCachePath);
    Field(ar, m_nDownloadThreads);
    Field(ar, m_bShowCenterCross);
    Field(ar, m_bWeather);
    Field(ar, m_nAreaUnit);
    Field(ar, m_nCoordFormat);
    Field(ar, m_nLengthUnit);
    Field(ar, m_nRulerUnit);
    Field(ar, m_bOruxMapsDB);
    Field(ar, m_bLog);
    Field(ar, m_bOfflineMosaic);
    Field(ar, m_nDemSource);
    Field(ar, m_bSingleLayer);
    Field(ar, m_nWheelAction);
    Field(ar, m_nWheelStep);
    Field(ar, m_nRetries);
    Field(ar, m_bQualityFirst);
    Field(ar, m_bShowScale);
    Field(ar, m_bStartAtHome);
    Field(ar, m_bNavBar);
    Field(ar, m_nFailTimeLimit);
    Field(ar, m_bShowPlaceNames);
    Field(ar, m_bSyncViews);
    Field(ar, m_nJpegQuality);
    Field(ar, m_bTextButtons);
    Field(ar, m_bLayerNameInTitle);
    Field(ar, m_bDblClickFullScreen);
    Field(ar, m_clrHollowFill);
    Field(ar, m_bMapService);
    Field(ar, m_bPlacemarkLayer);
    Field(ar, m_bShowLogo);
    Field(ar, m_nDistanceMethod);
    m_SideBar.Serialize(ar);
    m_Graticule.Serialize(ar);
    m_ContourOutput.Serialize(ar);
    m_GoogleEarth.Serialize(ar);
    m_DrawItem.Serialize(ar);
    m_AddressLib.Serialize(ar);
    m_WaterMark.Serialize(ar);
    m_Snapshot.Serialize(ar);
    if (ar.IsLoading()) {
        // The separator has to be in place before SetUpFolders builds the temp path from this
        // text.
        m_strCachePath = WithSeparator(m_strCachePath);
        SetUpFolders();
    }
}

// Returns 0 only when the user declines the first-run question; every other outcome, defaults
// included, returns 1.
int COption::LoadOption()
{
    const CString path = GetPathOption();
    RemoveStaleAtomicTemps(path);
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead, &error)) {
        if (error.m_cause == CFileException::fileNotFound)
            return FirstRun();
        // There is a file, but it cannot be read: never treat it as a first
        // run, whose save would replace it.
        AfxTraceTime("options file %s cannot be read (error %d): defaults used", path.GetString(), error.m_lOsError);
        {
            // The lock covers only the path changes and is released before the message box, so
            // other threads do not wait for the user's answer.
            CSingleLock lock(&m_lock, TRUE);
            SetUpFolders();
        }
        CString text;
        text.Format("无法读取选项文件 %s, 本次使用默认设置.", path.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return 1;
    }

    // The file is small: read it whole, then take the record from memory.
    std::vector<BYTE> bytes;
    try {
        bytes.resize(size_t(file.GetLength()));
        // The second resize cuts the buffer to what was really read, in case the file gave less
        // than its stated length.
        bytes.resize(file.Read(bytes.data(), UINT(bytes.size())));
    } catch (const CException&) {
        // A failed read leaves no bytes, so the load below runs out at once and the file is
        // handled as damaged.
        bytes.clear();
    }
    // Closes the file without throwing, before it may be renamed or replaced further down.
    file.Abort();

    bool damaged = false;
    try {
        CMemFile memory(bytes.data(), UINT(bytes.size()));
        CArchive ar(&memory, CArchive::load);
        Serialize(ar);
    } catch (const CException&) {
        damaged = true;
    }

    std::int32_t version = 0, schema = 0;
    // Serialize does not report a header mismatch, so the header is decoded again here. With fewer
    // than eight bytes both numbers stay 0.
    if (bytes.size() >= 8) {
        std::memcpy(&version, bytes.data(), 4);
        std::memcpy(&schema, bytes.data() + 4, 4);
    }
    // Another schema of the same version is another layout of the record;
    // any other version is no options file of the program (random bytes).
    damaged = damaged || version != kVersion;
    // The header matched and the record was read to its end. From here on the file is either
    // damaged or of another schema.
    if (!damaged && schema == kSchema)
        return 1;

    // A name of its own, so that no file kept earlier is replaced; a copy
    // kept at an earlier start is not made again.
    CString kept = path + kDamagedSuffix;
    std::error_code moved;
    // The names tried are "kelvar0.opt.bad", then "kelvar0.opt.bad2", "kelvar0.opt.bad3" and so
    // on, ending with 99.
    for (int n = 2; std::filesystem::exists(kept.GetString(), moved) && n < 100; ++n) {
        // The comparison is only for another schema, where the original stays in place and would
        // be copied again at each start. A damaged file has to be moved away in any case.
        if (!damaged && ReadWholeFile(kept) == bytes)
            return 1;
        kept.Format("%s%s%d", path.GetString(), kDamagedSuffix, n);
    }
    if (!damaged) {
        // Kept beside the file before the next save replaces it.
        std::error_code copyError;
        std::filesystem::copy_file(path.GetString(), kept.GetString(), copyError);
        return 1; // another layout: the defaults stand, as the system has always done
    }

    // Moved aside and replaced by what was read, so that the next start
    // neither warns again nor takes it for a first run.
    std::filesystem::rename(path.GetString(), kept.GetString(), moved);
    AfxTraceTime("options file %s damaged: read up to the damage, defaults for the rest; %s %s", path.GetString(),
                 moved ? "not moved:" : "kept as", moved ? moved.message().c_str() : kept.GetString());
    {
        CSingleLock lock(&m_lock, TRUE);
        // An exception leaves Serialize before its closing steps, while m_strCachePath may already
        // come from the file, so the separator and the folders are dealt with here.
        m_strCachePath = WithSeparator(m_strCachePath);
        SetUpFolders();
    }
    CString text;
    // Returns before SaveOption, because the damaged original is still under its own name and a
    // save would overwrite the only copy.
    if (moved) {
        text.Format("选项文件 %s 已损坏, 未能读取的设置已恢复为默认值; 原文件无法另存: %s.", path.GetString(),
                    moved.message().c_str());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return 1;
    }
    text.Format("选项文件 %s 已损坏, 未能读取的设置已恢复为默认值; 原文件已另存为 %s.", path.GetString(),
                kept.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    // Writes a complete record of the values that were read plus defaults, so the next start finds
    // a valid file.
    SaveOption();
    return 1;
}

// Declining returns 0 with nothing saved. Otherwise the chosen folder is made and the file
// written, which ends the first-run state.
int COption::FirstRun()
{
    if (AfxMessageBox(kFirstRunQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    CString folder;
    {
        CSingleLock lock(&m_lock, TRUE);
        // The dialog works on a copy, so the lock is not held while the user is choosing.
        folder = m_strCachePath;
    }
    BrowseFolder(folder, kCacheFolderTitle, nullptr);
    {
        CSingleLock lock(&m_lock, TRUE);
        // The picker gives the folder without its separator; every path of the
        // program is built as folder + name.
        m_strCachePath = WithSeparator(folder);
        CreatePrivatePath(m_strCachePath);
    }
    // Called after the block above has released the lock, so that a failed save does not show its
    // message box with the lock held.
    SaveOption();
    return 1;
}

BOOL COption::SaveOption()
{
    // Declared outside the locked block because the failure message uses both after the lock is
    // released.
    CString path, why;
    {
        // Held over the write too: two saves land in the order they were made.
        CSingleLock lock(&m_lock, TRUE);
        // The record is built completely in memory first, so an error while serializing never
        // touches the existing file.
        CMemFile memory;
        {
            CArchive ar(&memory, CArchive::store);
            Serialize(ar);
            // The archive buffers its output; closing it passes the last bytes to the memory file
            // before Data is read.
            ar.Close();
        }
        path = GetPathOption();
        const std::vector<BYTE>& bytes = memory.Data();
        if (FileBufferWriteAtomic(path, bytes.data(), bytes.size(), &why))
            return TRUE;
    }
    AfxTraceTime("options not saved: %s", why.GetString());
    CString text;
    text.Format("无法保存选项文件 %s\n%s", path.GetString(), why.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    return FALSE;
}

// Two decimals followed by a literal asterisk: 116.5 gives "116.50*".
CString COption::GetTextLng(float value) const
{
    CString text;
    text.Format("%.2f*", double(value));
    return text;
}

CString COption::GetTextLat(float value) const { return GetTextLng(value); }
