#pragma once
// What the binders of CPL, CSL, GDAL, OGR, OSR, SQLite, FreeImage and VTF
// share: the binding lock, the loader and the end of the program when a
// library is missing.

#include "win/CriticalSection.h"

#include <functional>
#include <mutex>
#include <type_traits>

// How a binder reaches a library file and its entry points: dlopen and dlsym
// by default. A tool or test may put another in place (to stand for a
// missing library, or to count the loads).
struct CLibraryLoader {
    std::function<void*(const char* path)> open;
    std::function<void*(void* library, const char* name)> lookup;
};

// Installs a loader for every later binding; an empty one restores dlopen.
// Returns the previous loader (never empty).
CLibraryLoader SetLibraryLoader(CLibraryLoader loader);

// The default loader: the file by its absolute path, entry points by name.
CLibraryLoader SystemLibraryLoader();

namespace assetlib_binding {

// The binding lock: theRes' critical section; before the application has
// made theRes (tools, tests) or after it deleted it, a lock of assetlib's own.
class CBindingLock {
public:
    CBindingLock();
    ~CBindingLock();
    CBindingLock(const CBindingLock&) = delete;
    CBindingLock& operator=(const CBindingLock&) = delete;

private:
    std::recursive_mutex* m_own = nullptr;
    CCriticalSection* m_res = nullptr;
};

void* OpenLibrary(const char* path);
void* LookUp(void* library, const char* name);
void TraceMissingEntry(const char* path, const char* name);

// Tells the user (a plain message box) and ends the program with a failure
// code. Called without the binding lock held: the box may need the GUI
// thread, which may itself be waiting to bind.
[[noreturn]] void LibraryLost(const char* message);

// Fills a table from one library file; forEach(fn) calls fn(pointer, name)
// for every entry in the table's order. A missing file or entry point leaves
// the whole table null: a half-bound table would crash at its first use.
template <class ForEach>
bool BindLibrary(const char* path, ForEach forEach)
{
    void* library = OpenLibrary(path);
    if (!library)
        return false;
    bool complete = true;
    forEach([&](auto& pointer, const char* name) {
        void* entry = LookUp(library, name);
        if (!entry && complete) {
            TraceMissingEntry(path, name);
            complete = false;
        }
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(entry);
    });
    if (!complete)
        forEach([](auto& pointer, const char*) { pointer = nullptr; });
    return complete;
}

// True when two function pointer types pass and return the same machine
// values (enumerations as int, handles as pointers): the tables declare
// GDAL's functions without its headers, and this keeps them honest.
template <class T>
constexpr int ValueKind()
{
    if constexpr (std::is_void_v<T>)
        return 0;
    else if constexpr (std::is_floating_point_v<T>)
        return 1 + int(sizeof(T)) * 10;
    else if constexpr (std::is_pointer_v<T>)
        return 2;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return 3 + int(sizeof(T)) * 10;
    else
        return -1;
}

template <class A, class B>
struct SameCall : std::false_type {};
template <class R1, class... A1, class R2, class... A2>
struct SameCall<R1 (*)(A1...), R2 (*)(A2...)> {
    static constexpr bool Args()
    {
        if constexpr (sizeof...(A1) != sizeof...(A2))
            return false;
        else
            return ((ValueKind<A1>() == ValueKind<A2>() && ValueKind<A1>() >= 0) && ... && true);
    }
    static constexpr bool value = ValueKind<R1>() == ValueKind<R2>() && ValueKind<R1>() >= 0 && Args();
};
template <class R1, class... A1, class R2, class... A2>
struct SameCall<R1 (*)(A1...), R2 (*)(A2...) noexcept> : SameCall<R1 (*)(A1...), R2 (*)(A2...)> {};

} // namespace assetlib_binding

// One entry of a table: checks the declared call against the library's
// header and hands pointer and entry-point name to the binder.
#define KELVAR_BIND_ENTRY(fn, pointer, symbol)                                                              \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wignored-attributes\"")               \
    static_assert(assetlib_binding::SameCall<std::remove_reference_t<decltype(pointer)>,                    \
                                             decltype(&::symbol)>::value,                                   \
                  "declared call differs from " #symbol);                                                   \
    _Pragma("GCC diagnostic pop") fn(pointer, #symbol)
