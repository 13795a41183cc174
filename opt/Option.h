#pragma once
// COption: the program-wide options record, stored in "kelvar0.opt" in the
// program folder. One instance, theOption, created and loaded by the
// application before anything else and deleted at exit (without saving).
//
// File (the framework's archive layout): int32 version 2, int32 schema 84,
// then the stored fields in the order of COption::Serialize.
//
// Members are read in place on the user-interface thread. Another thread
// takes m_lock around what it reads (the folders above all), and every
// operation of the record takes it too.

#include "win/Afx.h"
#include "gdiplus/Bstr.h"
#include "gdiplus/GdiplusTypes.h"
#include "paintkit/GdiFont.h"

#include <functional>

namespace Gdiplus {
class Graphics;
class Pen;
} // namespace Gdiplus

// Each copy of the record has a lock of its own.
class COptionLock : public CCriticalSection {
public:
    COptionLock() = default;
    COptionLock(const COptionLock&) : CCriticalSection() {}
    COptionLock& operator=(const COptionLock&) { return *this; }
};

class COption {
public:
    // Side-bar panels that exist.
    struct SIDE_BAR {
        SIDE_BAR();
        void Serialize(CArchive& ar);

        int m_bPlacemarkLib;    // "地标库"
        int m_bBoundaryQuery;   // "边界查询"
        int m_bWorldBoundary;   // "世界边界"
        int m_bLayerLib;        // "图层库"
        int m_bBusQuery;        // "公交查询"
        int m_bAdminPlaceNames; // "行政地名"
        int m_bTabIcons;        // icons on the side-bar tabs
    };

    // Screen snapshots and recordings.
    struct SNAPSHOT {
        SNAPSHOT();
        void Serialize(CArchive& ar);

        int m_nFormat;      // 0 jpg, 1 png, 2 bmp, 3 tif, 4 gif
        int m_bWholeWindow; // 1 the whole main window, 0 the active map view
        int m_nVideoFormat; // 0 avi, 1 wmv
        int m_nFrameRate;   // frames per second of a recording
        int m_bCursor;      // draw the mouse cursor into snapshots
    };

    struct DRAW_ITEM {
        DRAW_ITEM();
        void Serialize(CArchive& ar);

        int m_bEnabled;     // start the item loading and playback threads
        int m_nRunInterval; // ms between playback steps
        int m_nTimeDisplay; // 0 "不显示", 1 "秒", 2 "分", 3 "时", 4 "日", 5 "月", 6 "天"
        int m_nUpdateLimit; // items updated per pass before yielding; not stored
        int m_bSelectShadow;
    };

    struct ADDRESS_LIB {
        ADDRESS_LIB();
        void Serialize(CArchive& ar);

        int m_bEnabled;
        int m_bAutoUpdate;
    };

    // Watermark of exported pictures.
    struct WATER_MARK {
        WATER_MARK();
        void Serialize(CArchive& ar);

        int m_nMode;        // 0 "无水印", 1 "中心水印", 2 "随机水印"
        CString m_strText;
        CGdiFont m_font;    // its colour's alpha also sets the image's opacity
        CString m_strImage; // path of the watermark image
        int m_bImage;
        int m_bText;
    };

    // Parameters of the contour generator; only kept, copied and stored here.
    struct CONTOUR_MAKE {
        CONTOUR_MAKE();
        CONTOUR_MAKE(const CONTOUR_MAKE& other);
        CONTOUR_MAKE& operator=(const CONTOUR_MAKE& other);
        ~CONTOUR_MAKE();
        void Serialize(CArchive& ar);

        CString m_strName;
        int m_nOption1;
        Gdiplus::Color m_clrFirst;
        Gdiplus::Color m_clrSecond;
        int m_nOption2;
        int m_nStep1;
        int m_nOption3;
        Gdiplus::Color m_clrThird;
        int m_nOption4;
        int m_nStep2;
        float m_fLabelFactor; // relative label height of the drawing writer
        int m_nOption5;
        int m_nOption6;
        int m_nStep3;
        Gdiplus::PointF m_ptFirst;
        Gdiplus::PointF m_ptSecond;
        int m_b2D; // 1 2D contours, 0 3D contours in the drawing writer
        int m_nOption7;
        float m_fOption;
        int m_nOption8;
    };

    struct CONTOUR_OUTPUT {
        CONTOUR_OUTPUT();
        void Serialize(CArchive& ar);

        int m_nMethod;     // 0 "orvanta", 1 "surfer"
        int m_nSurfer;     // 0 "自动检测", 1 "surfer 8", 2 "surfer 11"
        int m_nViewChoice; // bound only by a display-options dialog
        int m_nCadProgram; // 0 "自动检测", 1 "AutoCAD2004"
        CONTOUR_MAKE m_ContourMake;
    };

    // Latitude/longitude grid.
    struct GRATICULE {
        GRATICULE();
        void Serialize(CArchive& ar);
        // A new pen of the line colour, width = index + 1; the caller owns it.
        Gdiplus::Pen* CreatePen() const;

        int m_bInView;    // "浏览"
        int m_bInMosaic;  // "拼图"
        int m_nLineWidth; // "线粗" index: the pen width is index + 1
        Gdiplus::Color m_clrLine;
        int m_nColumns;
        int m_nRows;
        _bstr_t m_bstrFont;
        int m_nFontSize;
        Gdiplus::Color m_clrFont;
    };

    struct GOOGLE_EARTH {
        GOOGLE_EARTH();
        void Serialize(CArchive& ar);
        // "地球", "火星" or "月球" by m_nPlanet, else "".
        const char* GetPlanetName() const;

        int m_bCloseOnExit;
        int m_nDelay;
        float m_fHeightKm;
        int m_bDrawBox;
        int m_nSpeed;
        int m_nPlanet; // 0 earth, 1 Mars, 2 Moon
        int m_nImageryVersion;
        int m_nReserved1;
        int m_nReserved2;
    };

    static constexpr int kVersion = 2;
    static constexpr int kSchema = 84;
    // The folder below the user's cache folder that the default cache takes.
    static constexpr const char* DEFAULT_CACHE_FOLDER = "KelvarHomeEx/";

    // The default cache folder, per user and kept across restarts:
    // $XDG_CACHE_HOME/KelvarHomeEx/, else $HOME/.cache/KelvarHomeEx/ (the
    // account's home folder when HOME is not set). Made with mode 0700.
    static CString GetDefaultCachePath();

    COption();
    virtual ~COption();
    COption(const COption&) = default;
    COption& operator=(const COption&) = default;

    // Reads the options file. Without one (first run) asks for the cache
    // folder and writes the file; returns 0 when the user declines, 1 when
    // the program may go on. A damaged file is kept as "kelvar0.opt.bad" and
    // reported; what could not be read keeps its default.
    int LoadOption();
    // Writes the whole record, atomically: the old file stays whole when the
    // write fails, and the user is told. FALSE on failure.
    BOOL SaveOption();
    // The record in the archive's direction. Loading takes the fields only
    // when version and schema match, then sets up the cache and temporary
    // folders; a short or damaged file throws CArchiveException.
    void Serialize(CArchive& ar);

    // Grid label texts: "%.2f*", whatever the coordinate format.
    CString GetTextLng(float value) const;
    CString GetTextLat(float value) const;

    // Draws the watermark onto an exported picture of the given size, the
    // random copies' places from a generator seeded from the clock, or from
    // the random source handed in.
    void WriteWaterMark(Gdiplus::Graphics& graphics, CSize size);
    void WriteWaterMark(Gdiplus::Graphics& graphics, CSize size, const std::function<unsigned()>& random);

    CString m_strCachePath; // offline data cache folder, ends with "/"
    CString m_strExePath;   // program folder, ends with "/"; not stored
    CString m_strTempPath;  // the cache folder + "temp/"; not stored
    int m_bResumeFailed;
    int m_bShowCenterCross;
    int m_bStartAtHome;
    SIDE_BAR m_SideBar;
    int m_bShowPlaceNames;
    int m_bSyncViews;
    int m_bShowLogo;
    int m_nDownloadThreads; // 1 to 100
    int m_nRetries;
    int m_nFailTimeLimit;   // seconds
    int m_nCoordFormat;     // 0 "度", 1 "度分秒"
    int m_nAreaUnit;        // 0 "平方米", 1 "平方公里", 2 "亩", 3 "公顷"
    int m_nLengthUnit;      // 0 "米", 1 "千米"
    int m_nRulerUnit;       // 0 "屏幕1cm", 1 "100像素"
    int m_bWeather;
    int m_bLayerNameInTitle;
    int m_bPlacemarkLayer;
    int m_bOrbitCalc; // not stored
    int m_bDblClickFullScreen;
    Gdiplus::Color m_clrHollowFill;
    int m_bMapService;
    int m_bQualityFirst;
    int m_bShowScale;
    int m_nWheelStep; // tenths of a level
    int m_bNavBar;
    SNAPSHOT m_Snapshot;
    int m_nDistanceMethod; // 1 planar in a Xian-80 3-degree zone, else ellipsoidal
    DRAW_ITEM m_DrawItem;
    int m_bOruxMapsDB;
    ADDRESS_LIB m_AddressLib;
    int m_bSingleLayer;
    int m_nWheelAction; // 0 "无缩放", 1 "中心缩放", 2 "鼠标位置缩放"
    int m_nDemSource;   // 0 "无", 1 "SRTM", 2 "ASTGTM", 3 "Google", ...
    WATER_MARK m_WaterMark;
    int m_nJpegQuality; // 0 to 100
    int m_bLog;
    int m_bOfflineMosaic;
    int m_bTextButtons;
    CONTOUR_OUTPUT m_ContourOutput;
    GRATICULE m_Graticule;
    GOOGLE_EARTH m_GoogleEarth;

    mutable COptionLock m_lock;

    // The options file.
    CString GetPathOption() const;

private:
    int FirstRun();
    void SetUpFolders();
};

extern COption* theOption;
