#pragma once
// CDxfSpool: the entities added to a drawing, kept as the DXF text they are
// written as until the drawing is saved (its header, which comes first,
// depends on all of them). Past one buffer the text goes to an unnamed
// temporary file, so that an export of any size holds one buffer of memory.

#include "transfile/DxfWriter.h"

#include "basekit/Handles.h"

#include <string>
#include <vector>

class CDxfSpool : public CDxfWriter {
public:
    CDxfSpool();
    // The folder of the drawing: the temporary file goes there first.
    void SetFolder(const std::string& folder) { m_folder = folder; }

    // A pair whose value may change until the spool is copied (a text's
    // height): its slot.
    size_t Deferred(int code, std::string value);
    void SetDeferred(size_t slot, std::string value);
    size_t DeferredCount() const { return m_slots.size(); }

    bool Empty() const { return Size() == 0; }
    // Appends the text to out; false when the spool lost some of it (its
    // temporary file could not be made or written).
    bool CopyTo(CDxfWriter& out);
    void Clear();

protected:
    bool Drain(const char* data, size_t size) override;

private:
    // Copies [begin, end) of the text.
    void CopyRange(CDxfWriter& out, uint64_t begin, uint64_t end) const;

    struct SLOT {
        uint64_t at;
        std::string value;
    };
    std::string m_folder;
    UniqueFd m_file;
    std::vector<SLOT> m_slots;
};
