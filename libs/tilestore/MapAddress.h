#pragma once
// CMapAddress: the reply of an address search on its way into a source's
// reply store, as a download item of the source's level-0 key.

#include "tilestore/DownloadItem.h"

class CMapAddress : public CDownloadItem {
public:
    explicit CMapAddress(unsigned __int64 key, MAPSERVER_PTR server = nullptr);
    ~CMapAddress() override;

    // Takes a reply: FALSE for an empty one, one with a NUL byte inside, or
    // an HTML page (a portal's or proxy's page in place of the service's text).
    BOOL SetDownloadData(const char* data, int size);
};
