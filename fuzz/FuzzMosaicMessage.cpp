// The lines the mosaic program writes on its socket, and its argument list
// (arguments split at zero bytes).

#include "FuzzSupport.h"

#include "jobdesk/MosaicMessage.h"

#include <cstdint>
#include <string>
#include <vector>

// Holds two parsers to their formatters: whatever parses must format into something that parses
// again with the same kind, or the same layers and level, else the target traps. The same bytes
// serve both, cut first at newlines and then at zero bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    // With <=, the empty piece after a final newline is parsed too: "a\n" gives "a" at 0 and "" at
    // 2.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        MOSAIC_MESSAGE message;
        if (ParseMosaicMessage(text.data() + pos, end - pos, message)) {
            const std::string again = FormatMosaicMessage(message);
            MOSAIC_MESSAGE back;
            // Lines reach the parser without their newline, so the formatted text goes in less its
            // last character.
            if (!ParseMosaicMessage(again.data(), again.size() - 1, back) || back.kind != message.kind)
                __builtin_trap(); // what is written must read back
        }
        pos = end + 1;
    }
    std::vector<std::string> argv;
    pos = 0;
    // Bytes after the sixteenth argument are ignored.
    while (pos <= text.size() && argv.size() < 16) {
        size_t end = text.find('\0', pos);
        if (end == std::string::npos)
            end = text.size();
        argv.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    MOSAIC_ARGS args;
    if (ParseMosaicArgs(argv, args)) {
        MOSAIC_ARGS back;
        if (!ParseMosaicArgs(FormatMosaicArgs(args), back) || back.layers != args.layers || back.level != args.level)
            __builtin_trap();
        (void)MosaicPicturePath(args.picture);
    }
    return 0;
}
