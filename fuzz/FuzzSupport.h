#pragma once
// What every fuzz target shares: a private program folder and temporary
// folder on tmpfs (made once a process, removed at its end), message boxes
// answered at once with the choice that changes nothing, the trace kept off
// the fuzzer's output, and a GUI application object for painting.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Sets everything up (once).
void Init();

// Held by every LLVMFuzzerTestOneInput: set up, and the working folder is the
// private folder meanwhile (relative paths of the input land there; the
// fuzzer's own paths are relative to the folder it was started in).
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    std::string m_previous;
};

// The private folder (with a trailing '/'); the program folder is its
// "home/", the cache folder its "cache/".
const std::string& Folder();

// Writes the bytes as the file name in the private folder (replacing it)
// and returns its path.
std::string WriteFile(const std::string& name, const uint8_t* data, size_t size);

// A fresh empty folder of that name in the private folder, with a trailing '/'.
std::string EmptyFolder(const std::string& name);

} // namespace fuzz
