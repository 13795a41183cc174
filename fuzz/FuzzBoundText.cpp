// The region dialogs' clipboard text "W,N,E,S".

#include "FuzzSupport.h"

#include "planview/DlgBound.h"

#include <string>

// Parses the input as bound text, then clamps and formats the corners again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    // The copy adds the terminating zero that data lacks; a zero inside the input ends the text
    // early.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CVec2Temp<double> lt, br;
    if (BoundFromText(text.c_str(), lt, br)) {
        ClampBound(lt, br);
        BoundToText(lt, br);
    }
    return 0;
}
