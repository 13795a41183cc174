#pragma once
// CThumbpinImages: the marker icon library. Pins 0 to 5 are 32 x 32 pictures
// with their tip at the bottom middle, pins 6 to 13 are 64 x 64; 14 and above
// are pictures added from local files, at their own size. The pins are read
// from the program folder's "images/pin<N>.png" at first use. The library
// lends its pictures: they live as long as the library and are never freed by
// a caller.
//
// It depends only on the ground floor, so that the drawing items of planview
// can call it (see ARCHITECTURE.md).

#include "gdiplus/Gdiplus.h"
#include "win/String.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CThumbpinImages {
public:
    static constexpr int kSmallPins = 6;  // 0..5, 32 x 32
    static constexpr int kFirstLocal = 14; // 6..13 are 64 x 64
    static constexpr int kDefaultPin = 0;

    CThumbpinImages();
    virtual ~CThumbpinImages();
    CThumbpinImages(const CThumbpinImages&) = delete;
    CThumbpinImages& operator=(const CThumbpinImages&) = delete;

    // The picture of the index, lent; null for an index it does not hold or
    // a picture that cannot be read (asked again next time).
    Gdiplus::Image* GetImage(int index);
    // The reference written into KML: "images/pin<N>.png" for a pin, the
    // file for an added picture; empty for an unknown index.
    CString GetImageURL(int index);
    // The index of a reference it knows (a pin's file name also matches
    // inside a longer path or URL), the default pin for one it does not.
    int GetImageIdx(const char* reference);
    // Adds a local picture (read into memory at once, so the file may go
    // away afterwards, and decoded at its first GetImage: an import of
    // thousands of icons decodes none) or finds it again; its index, or -1
    // when the file is missing or its first bytes are no picture format's.
    int GetLocalImage(const char* file);
    int GetImageCount();

private:
    struct Entry {
        CString url;
        std::unique_ptr<Gdiplus::Image> image;
        std::string bytes; // a local picture's file, until it is decoded
    };
    Entry& PinEntry(int index);

    std::mutex m_lock;
    std::vector<Entry> m_images; // every index below kFirstLocal is a pin
    std::unordered_map<std::string, int> m_localIndex; // by file
};

// Made when the library is loaded; tests may point it elsewhere.
extern CThumbpinImages* theThumbpinImages;
