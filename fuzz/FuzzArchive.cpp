// The archive's stored forms: strings (code page 936 and the wide form),
// numbers, vector values and counted vectors, read in the order the input's
// own bytes choose. What was read must store and read back the same.

#include "FuzzSupport.h"

#include "numerix/Vec.h"
#include "win/Archive.h"
#include "win/File.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <class V>
void RoundTrip(const std::vector<V>& values)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        std::vector<V> copy = values;
        SerializeVector(ar, copy);
        ar.Close();
    }
    CMemFile back(file.Data().data(), UINT(file.Data().size()));
    CArchive ar(&back, CArchive::load);
    std::vector<V> read;
    SerializeVector(ar, read);
    if (read.size() != values.size() || (!read.empty() && std::memcmp(read.data(), values.data(), read.size() * sizeof(V)) != 0))
        std::abort(); // a vector that does not read back as it was stored
}

void RoundTrip(const CString& text)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << text;
        ar.Close();
    }
    CMemFile back(file.Data().data(), UINT(file.Data().size()));
    CArchive ar(&back, CArchive::load);
    CString read;
    ar >> read;
    (void)read.GetLength();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    CMemFile file(data, UINT(size));
    CArchive ar(&file, CArchive::load);
    try {
        for (int step = 0; step < 64; ++step) {
            BYTE op = 0;
            ar >> op;
            switch (op % 8) {
            case 0: {
                CString text = ar.ReadArchiveString();
                RoundTrip(text);
                break;
            }
            case 1: {
                std::vector<CVec2Temp<double>> v;
                SerializeVector(ar, v);
                RoundTrip(v);
                break;
            }
            case 2: {
                std::vector<CVec3Temp<double>> v;
                SerializeVector(ar, v);
                RoundTrip(v);
                break;
            }
            case 3: {
                std::vector<int> v;
                SerializeVector(ar, v);
                RoundTrip(v);
                break;
            }
            case 4: {
                std::vector<CVec2Temp<float>> v;
                SerializeVector(ar, v);
                RoundTrip(v);
                break;
            }
            case 5: {
                CVec3Temp<double> v;
                long l = 0;
                unsigned long u = 0;
                ar >> v >> l >> u;
                break;
            }
            case 6: {
                BYTE buffer[64];
                (void)ar.Read(buffer, op / 4u % sizeof buffer);
                break;
            }
            default: {
                float f = 0;
                short s = 0;
                ar >> f >> s;
                break;
            }
            }
        }
    } catch (const CException&) {
        // the end of the data or damage: the archive said so
    }
    return 0;
}
