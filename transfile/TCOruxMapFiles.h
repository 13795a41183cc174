#pragma once
// CTCOruxMapFiles: the OruxMaps packages to merge, each a top item with its
// layers below, and the merge of all of them, level by level, into a new
// package of 512 × 512 JPEG tiles.

#include "basekit/TreeCtrlEx.h"
#include "planview/Bound.h"
#include "transfile/SQLiteOruxmaps.h"

#include <functional>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

class CDlgProgress;
namespace Gdiplus {
class Graphics;
class Image;
}

class CTCOruxMapFiles : public CTreeCtrlEx {
public:
    static constexpr int MAX_LEVEL = 22;

    struct ORUX_ITEM {
        virtual ~ORUX_ITEM() = default;
        virtual CString GetText() const = 0;
        CString name;
        int level = 0;
    };
    struct ORUX_LAYER : ORUX_ITEM {
        CString GetText() const override;
        int xMax = 0, yMax = 0;
        int height = 0, width = 0;
        CBound bound; // lt (minLon, maxLat), br (maxLon, minLat)
        // The layer's pixel box at its level (world pixels, right and bottom exclusive).
        long long left = 0, top = 0, right = 0, bottom = 0;
    };
    struct ORUX_FILE : ORUX_ITEM {
        ~ORUX_FILE() override;
        CString GetText() const override;
        std::vector<ORUX_LAYER*> layers; // owned
        CSQLiteOruxmaps db;
        int tileCount = 0;
        CString path;
        // Chunks decoded last, newest first.
        struct CHUNK {
            int x, y, z;
            std::unique_ptr<Gdiplus::Image> image;
        };
        std::list<CHUNK> cache;
        Gdiplus::Image* Chunk(int x, int y, int z);
        ORUX_LAYER* Layer(int level) const;
    };

    // One calibration as the scan finds it: the first is the package, the
    // others its layers.
    struct SCANNED {
        CString name;
        int level = 0;
        int xMax = 0, yMax = 0, height = 0, width = 0;
        bool bounds = false;
        double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
    };
    // The calibration text scanned as OruxMaps writes it; stops where an
    // attribute is missing, keeping what came before.
    static std::vector<SCANNED> ScanCalibration(std::string_view text);

    explicit CTCOruxMapFiles(QWidget* parent = nullptr);
    ~CTCOruxMapFiles() override;

    // Adds the package of a calibration file; FALSE when nothing was added
    // (a package without its database is reported).
    BOOL AddFile(const char* path);
    // Merges every listed package into the package of outPath (its
    // calibration file; the database goes beside it). Runs on a worker,
    // reports to progress, stops on its thread's quit request (then removes
    // what it wrote). TRUE when merged.
    BOOL Combine(CDlgProgress* progress, const char* outPath);
    // Deletes the records of item, its children and its following siblings.
    void FreeItems(HTREEITEM item);

    const std::vector<ORUX_FILE*>& Files() const { return m_files; }

    // What the merge's end does on the interface thread: the output folder
    // opens through the desktop (tests put their own in).
    std::function<void(const CString& folder)> m_openFolder;

private:
    void RefreshTexts();
    void DrawFile(ORUX_FILE* file, int level, long long ax, long long ay, int w, int h, Gdiplus::Graphics& g);

    std::vector<ORUX_FILE*> m_files;
};
