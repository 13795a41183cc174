#pragma once
// The elevation download of a region: the heights of the region's sample
// positions fetched in batches from the web elevation service into the web
// elevation store (theGoogleDEM), and, when a file is given, written to it as
// CSV lines "longitude,latitude,height" once every batch is done. Positions
// the store has already are counted and skipped; the state file holds the
// region, the sampling, the file and the next batch.
//
// The sample positions lie on one lattice of the step for every download
// (multiples of the step in degrees, 111319.49 metres a degree on both
// axes), inside the region's polygon; with the grid switch they are the
// centres of columns x rows equal cells of the box of two corners.

#include "jobdesk/StcWork.h"

#include <vector>

class CSQLiteGoogleDEM;

class CStcWorkDemDown : public CStcWork {
public:
    // Positions of one download at most.
    static constexpr size_t MAX_SAMPLES = 1000000;
    // Batches failing one after another before the job gives up.
    static constexpr int FAIL_STREAK = 5;

    struct SAMPLING {
        double step = 90;      // metres
        BOOL grid = FALSE;     // columns x rows of the box of the first two points
        CPoint cells{360, 180};
        BOOL continueLast = FALSE; // "续传上次": a saved job goes on instead
    };

    CStcWorkDemDown();
    ~CStcWorkDemDown() override;

    // Starts the download of the region (longitude/latitude points); path:
    // the CSV file to write at the end (null or empty: none). The sampling
    // is the region dialog's ("DDS", "DDG", "DDGS", "DDC" of theRegFile)
    // unless SetSampling gave one. FALSE, with the reason in GetMessage,
    // when no service is set, the store cannot be used, or the region has no
    // or too many positions.
    BOOL SetDownload(const char* path, const std::vector<CVec2Temp<double>>& points);
    // Non-zero when a job runs, or when a saved unfinished job was started
    // again from its state file.
    BOOL ContinueDowndload();

    void SetSampling(const SAMPLING& sampling);
    // The store (default: theGoogleDEM).
    void SetStore(CSQLiteGoogleDEM* store) { m_pStore = store; }

    CString GetPath() const { return m_strPath; }
    std::vector<CVec2Temp<double>> GetPoints() const { return m_points; }

    // The sample positions of a region; step gets their spacing in degrees.
    // FALSE (why) without positions or with more than MAX_SAMPLES.
    static BOOL GetSamples(const std::vector<CVec2Temp<double>>& points, const SAMPLING& sampling,
                           std::vector<CVec2Temp<double>>& samples, double& step, CString& why);
    // Inside the polygon (three points or more) or on its edge.
    static bool InRegion(const std::vector<CVec2Temp<double>>& polygon, double x, double y);
    // Writes the CSV lines of the positions that have a stored height.
    static BOOL WriteCsv(const char* path, const std::vector<CVec2Temp<double>>& samples, CSQLiteGoogleDEM& store,
                         CString& why);

protected:
    int Run() override;
    BOOL ContinueSaved() override { return ContinueDowndload(); }
    const char* StateName() const override { return "demdown"; }

private:
    BOOL Prepare(CString& why);
    BOOL Begin(const char* verb);
    void Save(int next);

    CSQLiteGoogleDEM* m_pStore = nullptr;
    SAMPLING m_sampling;
    bool m_bSamplingGiven = false;
    CString m_strPath;
    std::vector<CVec2Temp<double>> m_points;
    std::vector<CVec2Temp<double>> m_samples;
    double m_fStep = 0; // degrees
    int m_nNext = 0;    // positions already settled
};
