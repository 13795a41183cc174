// bench_kmz icons|bomb [folder]: writes a KMZ of 2,000 icons (each a style
// and a placemark using it) or a zip bomb (one deflated stream of 1 GiB of
// zeros shared by 64 entries), reads it with CDlgKmz::ParseKmz and prints
// the time, the items read and the peak memory before and after the read.

#include "transfile/DlgKmz.h"

#include "opt/tests/ZipBytes.h"
#include "planview/DI_Base.h"
#include "win/MessageBox.h"

#include <QApplication>

#include <minizip/zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

void WriteIcons(const std::string& path, int count)
{
    zipFile zip = zipOpen64(path.c_str(), 0);
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n";
    for (int i = 0; i < count; ++i)
        doc += "<Style id=\"s" + std::to_string(i) + "\"><IconStyle><Icon><href>files/i" + std::to_string(i)
               + ".png</href></Icon></IconStyle></Style>\n";
    for (int i = 0; i < count; ++i)
        doc += "<Placemark><name>p" + std::to_string(i) + "</name><styleUrl>#s" + std::to_string(i)
               + "</styleUrl><Point><coordinates>" + std::to_string(100 + i * 0.01) + ",30,0</coordinates></Point></Placemark>\n";
    doc += "</Document></kml>\n";
    auto add = [&](const std::string& name, const std::string& bytes) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
        zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
    };
    add("doc.kml", doc);
    // A small PNG-sized picture of its own for each icon.
    for (int i = 0; i < count; ++i)
        add("files/i" + std::to_string(i) + ".png", std::string(600, char('a' + i % 26)) + std::to_string(i));
    zipClose(zip, nullptr);
}

void WriteBomb(const std::string& path)
{
    // One deflated stream of 1 GiB of zeros; every entry's header points at it.
    const uint64_t size = 1ull << 30;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, '\0'), packed;
    std::string chunk(1 << 16, '\0');
    uLong crc = crc32(0, nullptr, 0);
    for (uint64_t done = 0; done < size; done += zeros.size()) {
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = unsigned(zeros.size());
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), unsigned(zeros.size()));
        const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = unsigned(chunk.size());
            deflate(&z, flush);
            packed.append(chunk.data(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // Written by hand: a deflated entry with the shared stream.
    std::string out;
    using zip_bytes::Put16;
    using zip_bytes::Put32;
    const std::string doc = "<?xml version=\"1.0\"?><kml><Document><Placemark><name>p</name><Point><coordinates>1,2"
                            "</coordinates></Point></Placemark></Document></kml>";
    const uint32_t docCrc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(doc.data()), unsigned(doc.size())));
    auto local = [&](const std::string& name, uint16_t method, uint32_t c, uint32_t csize, uint32_t usize) {
        Put32(out, 0x04034b50);
        Put16(out, 20), Put16(out, 0), Put16(out, method), Put16(out, 0), Put16(out, 0x21);
        Put32(out, c), Put32(out, csize), Put32(out, usize);
        Put16(out, uint32_t(name.size())), Put16(out, 0);
        out += name;
    };
    local("doc.kml", 0, docCrc, uint32_t(doc.size()), uint32_t(doc.size()));
    out += doc;
    const uint32_t bombAt = uint32_t(out.size());
    local("b00.png", 8, uint32_t(crc), uint32_t(packed.size()), uint32_t(size));
    out += packed;
    const uint32_t directory = uint32_t(out.size());
    auto central = [&](const std::string& name, uint16_t method, uint32_t c, uint32_t csize, uint32_t usize, uint32_t at) {
        Put32(out, 0x02014b50);
        Put16(out, 20), Put16(out, 20), Put16(out, 0), Put16(out, method), Put16(out, 0), Put16(out, 0x21);
        Put32(out, c), Put32(out, csize), Put32(out, usize);
        Put16(out, uint32_t(name.size())), Put16(out, 0), Put16(out, 0), Put16(out, 0), Put16(out, 0);
        Put32(out, 0), Put32(out, at);
        out += name;
    };
    const int entries = 64;
    central("doc.kml", 0, docCrc, uint32_t(doc.size()), uint32_t(doc.size()), 0);
    for (int i = 0; i < entries; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "b%02d.png", i);
        central(name, 8, uint32_t(crc), uint32_t(packed.size()), uint32_t(size), bombAt);
    }
    const uint32_t dirSize = uint32_t(out.size()) - directory;
    Put32(out, 0x06054b50);
    Put16(out, 0), Put16(out, 0), Put16(out, entries + 1), Put16(out, entries + 1);
    Put32(out, dirSize), Put32(out, directory), Put16(out, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The refusal's message is printed, not waited on.
    SetMessageBoxAnswerer([](const MessageBoxRequest& request) {
        std::printf("message: %s\n", request.text.GetString());
        return IDOK;
    });
    const std::string kind = argc > 1 ? argv[1] : "icons";
    const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    const std::string path = folder + "/bench-" + kind + ".kmz";
    if (kind == "bomb")
        WriteBomb(path);
    else
        WriteIcons(path, 2000);
    std::printf("%s: %lld bytes\n", path.c_str(), (long long)std::filesystem::file_size(path));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    std::vector<CDI_Base*> items;
    CDlgKmz::ParseKmz(path.c_str(), items, KMZ_IMPORT_ALL);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    std::printf("ParseKmz: %.3f s, %zu items; peak RSS %ld KB before, %ld KB after\n", seconds, items.size(),
                before.ru_maxrss, after.ru_maxrss);
    for (CDI_Base* item : items)
        delete item;
    return 0;
}
