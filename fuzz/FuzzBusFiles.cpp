// The bus-line page's files: the first byte chooses the city list "-1.bls",
// a city's lines file or the display options "busline.dat"; the rest is the
// file. What reads writes and reads back the same.

#include "FuzzSupport.h"

#include "app/panels/BusCities.h"

#include "planview/OptionBusline.h"
#include "win/Archive.h"
#include "win/Exception.h"
#include "win/File.h"

#include <cstdlib>
#include <vector>

namespace {

void Cities(CBusCities& table, const uint8_t* data, size_t size)
{
    table.ReadCities(data, size);
    const std::vector<BYTE> stored = table.CitiesBytes();
    CBusCities again(nullptr);
    if (!again.ReadCities(stored.data(), stored.size()) || again.CitiesBytes() != stored)
        std::abort();
}

void Lines(CBusCities& table, const uint8_t* data, size_t size)
{
    table.ReadLines(data, size);
    const std::vector<BYTE> stored = table.LinesBytes();
    CBusCities again(nullptr);
    if (!again.ReadLines(stored.data(), stored.size()) || again.m_lines.size() != table.m_lines.size())
        std::abort();
    const std::vector<BYTE> restored = again.LinesBytes();
    CBusCities third(nullptr);
    if (!third.ReadLines(restored.data(), restored.size()) || third.LinesBytes() != restored)
        std::abort();
}

void Options(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("busline.dat", data, size);
    CBusCities table(fuzz::Folder().c_str());
    COptionBusline option;
    if (!table.LoadOptions(option))
        return;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        option.Serialize(ar);
        ar.Close();
    }
    const std::vector<BYTE> stored = file.Detach();
    CMemFile in(stored.data(), UINT(stored.size()));
    CArchive ar(&in, CArchive::load);
    COptionBusline again;
    try {
        again.Serialize(ar);
    } catch (const CException&) {
        std::abort(); // options the page wrote do not read back
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    if (size < 1)
        return 0;
    CBusCities table(nullptr);
    switch (data[0] % 3) {
    case 0: Cities(table, data + 1, size - 1); break;
    case 1: Lines(table, data + 1, size - 1); break;
    default: Options(data + 1, size - 1); break;
    }
    return 0;
}
