#pragma once
// CHeapPages: the program's heap on 2 MiB pages. A shapefile or drawing of a
// few hundred thousand features becomes millions of small blocks, and where
// the first touch of a 4 KiB page is dear (a virtual machine can spend 15 µs
// on it) those first touches are most of the reading. glibc's own switch
// (the tunable "glibc.malloc.hugetlb") is read only when a process starts,
// and starting again costs every library loaded twice; so the heap is grown
// once, at once, by a large stretch of address space that is marked for
// transparent huge pages and handed back to malloc, which keeps it: the
// blocks of the readers land there. Nothing is touched, so nothing is
// resident until it is used.

#include <cstddef>

class CHeapPages {
public:
    // The stretch of the heap that is marked.
    static constexpr size_t RESERVE = size_t(512) << 20;

    // Call first thing in main, before any thread starts. TRUE when the
    // heap's first RESERVE bytes ask for huge pages: the kernel gives them
    // and the user did not set glibc's tunable (which glibc then follows).
    static bool UseHugePages();

    // Whether the kernel gives huge pages to memory that asks for them
    // ("always" or "madvise" in its transparent-huge-page setting).
    static bool KernelOffersThem();

    // The value of "glibc.malloc.hugetlb" in a GLIBC_TUNABLES text, or -1
    // when it is not there.
    static int TunableIn(const char* tunables);
};
