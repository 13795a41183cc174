#pragma once
// CHeapPages: the program's heap on 2 MiB pages. A shapefile or drawing of a
// few hundred thousand features becomes millions of small blocks, and where
// the first touch of a 4 KiB page is dear (a virtual machine can spend 15 µs
// on it) those first touches are most of the reading. glibc asks the kernel
// for transparent huge pages for its heap when its tunable
// "glibc.malloc.hugetlb" is 1, but reads tunables only when a process starts:
// so the program starts itself once more, same process and arguments, with
// the tunable added; afterwards the environment is given back as it was, so
// that programs it starts see the user's own.

class CHeapPages {
public:
    // Call first thing in main, before any thread starts. Returns only when
    // there is nothing (more) to do: already restarted, the user set the
    // tunable, no huge pages from this kernel, or the restart failed.
    // TRUE when this process's heap asks for huge pages.
    static bool RestartOnHugePages(char** argv);

    // Whether the kernel gives huge pages to memory that asks for them
    // ("always" or "madvise" in its transparent-huge-page setting).
    static bool KernelOffersThem();

    // The value of "glibc.malloc.hugetlb" in a GLIBC_TUNABLES text, or -1
    // when it is not there.
    static int TunableIn(const char* tunables);
};
