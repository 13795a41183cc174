// Writes the seed files of the binary formats into corpus/<target>/ through
// the libraries' own writers, so that the seeds are what the program
// writes. Run once by hand after a format changes:
//   build-fuzz/fuzz/fuzz_make_seeds fuzz/corpus

#include "FuzzKind.h"
#include "FuzzSupport.h"

#include "app/shell/CenterFile.h"
#include "app/shell/ItemClipboard.h"
#include "layerhub/LayerImage.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "tilestore/ImageFile.h"
#include "win/Archive.h"
#include "win/File.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Made absolute in main before the Session starts, so Put keeps writing to the same place whatever
// the working folder becomes.
fs::path g_corpus;

// Creates the target's folder when it is missing and replaces a seed of the same name, so a second
// run refreshes the corpus in place.
void Put(const std::string& target, const std::string& name, const std::vector<BYTE>& bytes)
{
    const fs::path folder = g_corpus / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<BYTE> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the given writer on a storing archive over a memory file and returns the bytes. The archive
// is closed before Data() is read, so nothing it may still hold back is left out of the seed.
std::vector<BYTE> Stored(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return file.Data();
}

void Archive()
{
    // Each step is the selector byte of the target, then the value.
    Put("fuzz_archive", "strings", Stored([](CArchive& ar) {
            // 300 characters do not fit in a single length byte, so this string needs a longer
            // length form than the one before it.
            ar << BYTE(0) << CString("北京") << BYTE(0) << CString(std::string(300, 'a'));
        }));
    Put("fuzz_archive", "vectors", Stored([](CArchive& ar) {
            std::vector<CVec2Temp<double>> v2 = {{116.4, 39.9}, {-1, 2}};
            std::vector<CVec3Temp<double>> v3 = {{1, 2, 3}};
            std::vector<int> ints = {1, -1, 7};
            ar << BYTE(1);
            SerializeVector(ar, v2);
            ar << BYTE(2);
            SerializeVector(ar, v3);
            ar << BYTE(3);
            SerializeVector(ar, ints);
        }));
    // The wide form: 0xFF, 0xFFFE, a length, UTF-16LE units.
    Put("fuzz_archive", "wide", {0, 0xFF, 0xFE, 0xFF, 2, 0x17, 0x53, 0xAC, 0x4E, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

void Option()
{
    // Goes through the program's own SaveOption, so the seed follows the present layout; the file
    // is picked up from the Session's home folder.
    COption option;
    option.m_strCachePath = "cache/";
    option.SaveOption();
    Put("fuzz_option", "kelvar0.opt", FileBytes(fuzz::Folder() + "home/kelvar0.opt"));
    // Three ints and then the end of the data: a reader that goes on to further fields finds none.
    Put("fuzz_option", "old-schema", Stored([](CArchive& ar) { ar << 2 << 83 << 1; }));
}

void RegFile()
{
    {
        // The inner block ends the store's life before its file is read back below.
        CRegFile store;
        // The pattern is filled with the 0, which gives the seed0.krg that is read from the home
        // folder afterwards.
        store.Open("seed%d.krg", 0);
        store.SetLong("a", 7);
        store.SetBool("b", 1);
        store.SetString("c", "中文");
        store.SetFloat("d", 1.5f);
        store.SetDouble("e", 2.25);
        store.SetPoint("f", CPoint(3, 4));
        store.SetPointF("g", Gdiplus::PointF(5, 6));
        store.SetVec2Double("h", CVec2Temp<double>(116.4, 39.9));
        store.SetVec3Double("i", CVec3Temp<double>(1, 2, 3));
        store.SetColor("j", Gdiplus::Color(255, 1, 2, 3));
        store.SetFont("k", CGdiFont());
        store.SetVectorInt("l", {1, 2, 3});
        store.Update();
    }
    Put("fuzz_regfile", "all-kinds.krg", FileBytes(fuzz::Folder() + "home/seed0.krg"));
}

// Only the name and the points differ between these items; text and colour are fixed. The caller
// owns the result.
std::unique_ptr<fuzz::CFuzzItem> Item(const char* name, std::vector<CVec2Temp<double>> points)
{
    auto item = std::make_unique<fuzz::CFuzzItem>();
    item->m_strName = name;
    item->m_strText = "说明";
    item->m_color = 0xff102030;
    item->m_points = std::move(points);
    return item;
}

void Items()
{
    auto a = Item("线", {{116.3, 39.9}, {116.5, 40.0}});
    auto b = Item("点", {{0, 0}});
    // The saver leaves out kinds it does not know: the file is written here
    // in its layout.
    Put("fuzz_drawitems", "two-items.dat", Stored([&](CArchive& ar) {
            // The layout is an int32 count, then for each item its int32 type followed by what
            // Serialize writes. The count must match the items in the loop.
            ar << int32_t(2);
            for (fuzz::CFuzzItem* item : {a.get(), b.get()}) {
                ar << int32_t(item->Type());
                item->Serialize(ar);
            }
        }));
    // A default item of every real kind, with two vertices where the kind
    // takes them: one record seed each, and one file of them all.
    std::vector<std::unique_ptr<CDI_Base>> real;
    // The index i, not the kind number, becomes the first byte of a record seed, while the file
    // name carries the kind number. Reordering RECORD_KINDS therefore changes which kind the
    // existing seeds stand for, and they have to be written again.
    for (size_t i = 0; i < std::size(fuzz::RECORD_KINDS); ++i) {
        std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(fuzz::RECORD_KINDS[i]));
        // Kinds the factory cannot make are passed over, and so is the fuzz kind, which gets its
        // own record seed at the end.
        if (!item || fuzz::RECORD_KINDS[i] == fuzz::FUZZ_KIND)
            continue;
        item->m_strName = "项";
        CVec2Temp<double> first(116.3, 39.9), second(116.5, 40.0);
        item->SetCoord(first);
        item->SetCoord(second);
        CByteArray record;
        item->GetDIData(record);
        std::vector<BYTE> bytes = {BYTE(i)};
        bytes.insert(bytes.end(), record.GetData(), record.GetData() + record.GetSize());
        Put("fuzz_didata", "kind-" + std::to_string(fuzz::RECORD_KINDS[i]), bytes);
        // Moved only after its record is written. The vector keeps the items alive for the
        // combined file and for the clipboard seed below.
        real.push_back(std::move(item));
    }
    Put("fuzz_drawitems", "every-kind.dat", Stored([&](CArchive& ar) {
            ar << int32_t(real.size());
            for (const auto& item : real) {
                ar << int32_t(item->Type());
                item->Serialize(ar);
            }
        }));
    // Promises one item, gives a type number and ends there, without an item body.
    Put("fuzz_drawitems", "unknown-kind.dat", Stored([](CArchive& ar) { ar << int32_t(1) << int32_t(40099); }));
    // Borrowed pointers: real still owns the items and must outlive the Encode call.
    std::vector<CDI_Base*> copied;
    for (const auto& item : real)
        copied.push_back(item.get());
    const QByteArray clip = ItemClipboard::Encode(copied);
    Put("fuzz_itemclipboard", "every-kind", std::vector<BYTE>(clip.begin(), clip.end()));

    CByteArray record;
    a->GetDIData(record);
    // The same index byte as in the loop above, so the fuzz kind has to stay the first entry of
    // RECORD_KINDS.
    std::vector<BYTE> bytes = {0}; // the fuzz kind
    bytes.insert(bytes.end(), record.GetData(), record.GetData() + record.GetSize());
    Put("fuzz_didata", "line", bytes);
}

void Center()
{
    CENTER_FILE file = CENTER_FILE::Defaults();
    // Written to the private folder first because the writer takes a path; the seed is then a copy
    // of that file.
    const std::string path = fuzz::Folder() + "center.dat";
    file.Write(path.c_str());
    Put("fuzz_centerfile", "center.dat", FileBytes(path));
}

void ImageLayer()
{
    // The target places "pic.png" in its working folder.
    Put("fuzz_layerimage", "one-picture.iml", Stored([](CArchive& ar) {
            // The third int counts the pictures that follow. Each is a name and four doubles, in
            // the order left, top, right, bottom: here 116.3, 40.0, 116.5, 39.8.
            ar << int(CLayerImage::IML_VERSION) << 80 << 1 << CString("pic.png") << 116.3 << 40.0 << 116.5 << 39.8;
        }));
    Put("fuzz_layerimage", "world.iml", Stored([](CArchive& ar) {
            // Two pictures, the first spanning every longitude. The second names a file other than
            // the one the target places.
            ar << int(CLayerImage::IML_VERSION) << 100 << 2 << CString("pic.png") << -180.0 << 85.0 << 180.0
               << -85.0 << CString("missing.png") << 0.0 << 1.0 << 1.0 << 0.0;
        }));
}

void TileCache()
{
    // Ends in a dot because EXTENSION is appended to it when the file is read back.
    const std::string prefix = fuzz::Folder() + "seedcache.";
    {
        // The block closes the cache's life before its file is read, as with the registry store.
        CImageFile file;
        file.Open(prefix.c_str(), 0);
        // Begins like a PNG file but is no picture; the cache seed needs only some bytes to store.
        const BYTE tile[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
        file.AddImageData(1, tile, sizeof tile, 1);
        // This key needs more than 32 bits, and only the first 3 of the 7 bytes are stored, so the
        // two entries differ in key width and in length.
        file.AddImageData(0x123456789ull, tile, 3, 1);
        // The entry is filled in through the returned pointer, which has to happen before
        // SaveOffset is called.
        CImageFile::IMAGE_OFFSET* offset = file.AddOffset(CVec3Temp<double>(116.4, 39.9, 12));
        offset->name = "北京";
        offset->px = 3;
        offset->bPixel = 1;
        offset->range = 0.5;
        file.SaveOffset();
    }
    Put("fuzz_tilecache", "two-tiles.kts", FileBytes(prefix + CImageFile::EXTENSION));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_corpus = fs::absolute(argv[1]);
    // Has to live until the last seed is written, since the functions below work in its folder.
    const fuzz::Session session;
    fuzz::RegisterFuzzKind();
    Archive();
    Option();
    RegFile();
    Items();
    Center();
    ImageLayer();
    TileCache();
    return 0;
}
