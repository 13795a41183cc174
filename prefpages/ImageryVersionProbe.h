#pragma once
// The imagery version probe behind the general page's button 1482: a hidden
// script window (title "GoogleVersion", plain page mode) shows our probe page,
// one satellite map through the map scripting interface, and the version
// is read from the addresses of the imagery tiles that map asks for. The
// addresses are those the probe window's own page requested, recorded as
// they go out (the browser cache of the system, walked and emptied the same
// way); no other window's requests are seen.
//
// The imagery server's host and the scripting interface's address are keys
// of services.ini; the page may load that one remote script and no other.

#include "ImageryVersion.h"
#include "opt/WebParts.h"
#include "win/String.h"

#include <QWebEngineUrlRequestInterceptor>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CHtmlWnd;

// The requests of one page, in the order they went out. Lets the page reach
// data anywhere but loads only the one remote script allowed, and nothing
// from local files.
class CUrlRecorder : public QWebEngineUrlRequestInterceptor {
public:
    explicit CUrlRecorder(QString allowedScript);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    std::vector<std::string> Entries() const;
    // Drops the first entry with that address.
    void DeleteEntry(const std::string& url);

private:
    QString m_script;
    mutable std::mutex m_lock;
    std::vector<std::string> m_entries;
};

class CImageryVersionProbe : public CImageryProbe {
public:
    CImageryVersionProbe();
    ~CImageryVersionProbe() override;

    // The text that tells the user a setting is missing; empty when both are set.
    static CString MissingSetting() { return ImageryProbeMissingSetting(); }
    // One press: makes the window on the first (forgetting any tile address
    // recorded before), loads the page, then takes the version of the tile
    // addresses recorded so far, the most recent winning, and drops them.
    // 0 when none was found yet (the page loads in the background).
    int Run() override;

    CHtmlWnd* Window() const { return m_wnd.get(); }

private:
    int TakeVersion(const std::string& pattern);

    std::unique_ptr<CHtmlWnd> m_wnd;
    std::unique_ptr<CUrlRecorder> m_recorder;
};
