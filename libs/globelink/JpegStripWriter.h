#pragma once
// A JPEG file written line by line: libjpeg with Huffman tables of its own
// (no optimising pass), so that nothing of the picture is held beyond the
// lines handed in. Every call after a failure fails as well.

#include <cstdio>
#include <memory>
#include <string>

class CJpegStripWriter {
public:
    static constexpr int MAX_SIDE = 65500; // the format's limit
    static constexpr int DEFAULT_QUALITY = 75;

    CJpegStripWriter();
    ~CJpegStripWriter();
    CJpegStripWriter(const CJpegStripWriter&) = delete;
    CJpegStripWriter& operator=(const CJpegStripWriter&) = delete;

    // Starts the picture in file (left open; the caller closes it).
    bool Start(std::FILE* file, int width, int height, int quality = DEFAULT_QUALITY);
    // count lines of width RGB triples, stride bytes apart.
    bool WriteLines(const unsigned char* rgb, int count, long stride);
    // After the last line: the end of the file.
    bool Finish();
    // libjpeg's reason for the first failure.
    const std::string& Error() const { return m_error; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_error;
};
