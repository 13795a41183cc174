#pragma once
// The proxy list: a list of "host:port" (or "scheme://host:port") entries
// kept in the program folder's "proxy.txt", one a line, and the one in use.
// GetWebData goes through the current entry while the list is in use.

#include "win/CriticalSection.h"
#include "win/String.h"
#include "win/Types.h"

#include <vector>

class QWidget;

class CProxy {
public:
    CProxy();
    ~CProxy();
    CProxy(const CProxy&) = delete;
    CProxy& operator=(const CProxy&) = delete;

    // Edits the list in a dialog; saves it on OK. Non-zero on OK.
    int OptionSet(QWidget* parent = nullptr);
    // Turns the use of the list on or off; returns the new state.
    int SwitchUsed();
    // Steps to the next entry; non-zero when there is one to use.
    int ChangeProxy();
    int GetProxyCount() const;
    // The entry in use, empty when none (not in use or an empty list).
    CString GetCurrentProxy() const;

    // The list file; reading drops blank lines and '#' comments.
    BOOL Load(const char* path);
    BOOL Save(const char* path) const;
    void SetProxies(const std::vector<CString>& list);

    int m_bUsed = 0; // the in-use flag

private:
    CString ListPath() const;

    mutable CCriticalSection m_cs;
    std::vector<CString> m_list;
    int m_nCurrent = 0;
};

extern CProxy theProxy;
