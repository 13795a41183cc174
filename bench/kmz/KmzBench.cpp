// bench_kmz [parts] [folder]: archives that a user imports, each read in a
// child process of its own (its own time and peak memory), 5 runs each:
//   i  a KMZ of 2,000 icons (each a PNG of its own, a style and a placemark
//      using it), imported with CDlgKmz::ParseKmz into a fresh program
//      folder (its picture store empty, as at a first import), beside
//      `unzip -o -q` of the same archive into a fresh folder; checked: every
//      placemark read with its icon kept in the store and drawable, every
//      entry unpacked by unzip
//   b  a KMZ bomb (one deflated stream of 1 GiB of zeros shared by 64
//      entries) and two workbook bombs: a sheet part that inflates to 690 MB,
//      and 4.1 million cells of one short shared string in a part of 90 MB;
//      each must be refused with a message: the time to the refusal and the
//      peak memory, beside a child that only starts
// parts: any of "ib" (default both). Min and median of the runs.

#include "transfile/DlgKmz.h"
#include "transfile/XlsSheet.h"
#include "transfile/XlsxReader.h"

#include "opt/tests/ZipBytes.h"
#include "planview/DIText.h"
#include "planview/DI_Base.h"
#include "webfetch/ThumbpinImages.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIcons = 2000;
constexpr int kRuns = 5;

void AddEntry(zipFile zip, const std::string& name, const std::string& bytes, bool zip64 = false)
{
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, zip64 ? 1 : 0);
    zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
    zipCloseFileInZip(zip);
}

void WriteIcons(const std::string& path)
{
    zipFile zip = zipOpen64(path.c_str(), 0);
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n";
    for (int i = 0; i < kIcons; ++i)
        doc += "<Style id=\"s" + std::to_string(i) + "\"><IconStyle><Icon><href>files/i" + std::to_string(i)
               + ".png</href></Icon></IconStyle></Style>\n";
    for (int i = 0; i < kIcons; ++i)
        doc += "<Placemark><name>p" + std::to_string(i) + "</name><styleUrl>#s" + std::to_string(i)
               + "</styleUrl><Point><coordinates>" + std::to_string(100 + i * 0.01) + ",30,0</coordinates></Point></Placemark>\n";
    doc += "</Document></kml>\n";
    AddEntry(zip, "doc.kml", doc);
    // A 32 x 32 marker picture of its own for each icon.
    for (int i = 0; i < kIcons; ++i) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv(i % 360, 200, 100 + i % 150));
        for (int k = 0; k < 32; ++k)
            image.setPixel(k, (i + k) % 32, qRgb(255, 255, 255));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        AddEntry(zip, "files/i" + std::to_string(i) + ".png", png.toStdString());
    }
    zipClose(zip, nullptr);
}

void WriteKmzBomb(const std::string& path)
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
    std::ofstream(path, std::ios::binary).write(out.data(), std::streamsize(out.size()));
}

// A workbook of one sheet of `rows` rows, each of 16,384 cells naming the
// one shared string "水"; the sheet part streamed into the archive.
void WriteXlsxBomb(const std::string& path, int rows)
{
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    zipFile zip = zipOpen64(path.c_str(), 0);
    AddEntry(zip, "[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    AddEntry(zip, "_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"r1\" Type=\"" + rel
                                     + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    AddEntry(zip, "xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel
                                         + "\"><sheets><sheet name=\"s\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>");
    AddEntry(zip, "xl/_rels/workbook.xml.rels",
             "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"r1\" Type=\"" + rel
                 + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"r2\" Type=\"" + rel
                 + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    AddEntry(zip, "xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\"><si><t>水</t></si></sst>");
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, "xl/worksheets/sheet1.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1);
    const std::string head = "<worksheet xmlns=\"" + main + "\"><sheetData>";
    zipWriteInFileInZip(zip, head.data(), unsigned(head.size()));
    std::string row = "<row>";
    for (int c = 0; c < 16384; ++c)
        row += "<c t=\"s\"><v>0</v></c>";
    row += "</row>";
    for (int r = 0; r < rows; ++r)
        zipWriteInFileInZip(zip, row.data(), unsigned(row.size()));
    const std::string tail = "</sheetData></worksheet>";
    zipWriteInFileInZip(zip, tail.data(), unsigned(tail.size()));
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
}

struct Figures {
    double seconds = 0; // as the child measured its work, else the whole child
    long peakKiB = 0;
    int status = -1;
    double cpu = 0; // the child's processor time over its work (user and system)
};

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The wall and processor time of a child's work, from Start to Stop.
struct Stopwatch {
    Clock::time_point wall;
    double cpu = 0;
    void Start()
    {
        cpu = CpuSeconds();
        wall = Clock::now();
    }
    double Stop()
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - wall).count();
        cpu = CpuSeconds() - cpu;
        return seconds;
    }
};
Stopwatch g_watch;

// Runs the work in a child process; the work returns its exit status and
// may set its own seconds (sent back through a pipe).
Figures InChild(const std::function<int(double&)>& work)
{
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double times[2] = {-1, 0}; // wall, processor
        const int status = work(times[0]);
        times[1] = g_watch.cpu;
        std::fflush(stdout);
        if (write(fds[1], times, sizeof times) != sizeof times)
            _exit(3);
        _exit(status);
    }
    close(fds[1]);
    double times[2] = {-1, 0};
    if (read(fds[0], times, sizeof times) != sizeof times)
        times[0] = -1;
    const double seconds = times[0];
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures f;
    f.seconds = seconds >= 0 ? seconds : std::chrono::duration<double>(Clock::now() - start).count();
    f.peakKiB = usage.ru_maxrss;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A program run in the child sends nothing: its processor time is the child's.
    f.cpu = times[0] >= 0 ? times[1]
                          : double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return f;
}

// A child with the program's libraries and a QApplication, as each run has.
template <class Work>
Figures InApp(Work work)
{
    return InChild([&](double& seconds) {
        int argc = 1;
        char name[] = "bench_kmz";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        // A refusal's message is printed, not waited on.
        SetMessageBoxAnswerer([](const MessageBoxRequest& request) {
            std::printf("    message: %s\n", request.text.GetString());
            return IDOK;
        });
        return work(seconds);
    });
}

struct Series {
    std::vector<double> seconds, cpu;
    long peakKiB = 0;
    bool failed = false;
    void Add(const Figures& f)
    {
        seconds.push_back(f.seconds);
        cpu.push_back(f.cpu);
        peakKiB = std::max(peakKiB, f.peakKiB);
        failed = failed || f.status != 0;
    }
    double Min() const { return *std::min_element(seconds.begin(), seconds.end()); }
    static double MedianOf(std::vector<double> s)
    {
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double Median() const { return MedianOf(seconds); }
};

void Print(const char* what, const Series& s)
{
    std::printf("%-46s %9.4f %9.4f %10.4f %10.1f%s\n", what, s.Min(), s.Median(), Series::MedianOf(s.cpu),
                s.peakKiB / 1024.0, s.failed ? "  (FAILED)" : "");
}

// Wall time (min, median) of the work alone, without the start of its
// process (with it for unzip); the median processor time of the child's
// work (the import's with the icons' decoding; unzip's whole process); the
// process's peak memory.
void Header()
{
    std::printf("%-46s %9s %9s %10s %10s\n", "", "min s", "median s", "cpu s", "peak MiB");
}

int CountFiles(const fs::path& folder)
{
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        n += entry.is_regular_file() ? 1 : 0;
    return n;
}

void Icons(const fs::path& folder)
{
    const std::string path = (folder / "bench-icons.kmz").string();
    WriteIcons(path);
    std::printf("%s: %d icons, %lld bytes, %d runs each\n", path.c_str(), kIcons, (long long)fs::file_size(path), kRuns);
    Series ours, drawn, peer;
    for (int run = 0; run < kRuns; ++run) {
        // A program folder of its own: the picture store starts empty.
        const fs::path home = folder / ("home-" + std::to_string(run));
        fs::remove_all(home);
        fs::create_directories(home);
        double drawSeconds = 0;
        int pipeDraw[2];
        if (pipe(pipeDraw) != 0)
            std::exit(1);
        ours.Add(InApp([&](double& seconds) {
            setenv("KELVAR_HOME", home.c_str(), 1);
            g_watch.Start();
            const auto start = g_watch.wall;
            std::vector<CDI_Base*> items;
            CDlgKmz::ParseKmz(path.c_str(), items, KMZ_IMPORT_ALL);
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // Every icon as a first draw takes it.
            int drawable = 0;
            for (CDI_Base* item : items)
                if (auto* label = dynamic_cast<CDIText*>(item);
                    label && label->m_nThumbType >= CThumbpinImages::kFirstLocal
                    && theThumbpinImages->GetImage(label->m_nThumbType)
                    && theThumbpinImages->GetImage(label->m_nThumbType)->GetWidth() == 32)
                    ++drawable;
            const double draw = g_watch.Stop();
            if (write(pipeDraw[1], &draw, sizeof draw) != sizeof draw)
                return 3;
            const int stored = fs::exists(home / "pictures") ? CountFiles(home / "pictures") : 0;
            if (run == 0)
                std::printf("    ParseKmz: %zu items, %d with their icon drawable, %d pictures stored\n", items.size(),
                            drawable, stored);
            const bool ok = items.size() == size_t(kIcons) && drawable == kIcons && stored == kIcons;
            for (CDI_Base* item : items)
                delete item;
            return ok ? 0 : 2;
        }));
        close(pipeDraw[1]);
        if (read(pipeDraw[0], &drawSeconds, sizeof drawSeconds) != sizeof drawSeconds)
            drawSeconds = -1;
        close(pipeDraw[0]);
        drawn.Add({drawSeconds, ours.peakKiB, drawSeconds < 0 ? 1 : 0, ours.cpu.back()});

        const fs::path out = folder / ("unzip-" + std::to_string(run));
        fs::remove_all(out);
        Figures f = InChild([&](double&) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            execlp("unzip", "unzip", "-o", "-q", path.c_str(), "-d", out.c_str(), nullptr);
            return 127;
        });
        const int unpacked = fs::exists(out) ? CountFiles(out) : 0;
        if (run == 0)
            std::printf("    unzip: %d entries unpacked\n", unpacked);
        if (unpacked != kIcons + 1)
            f.status = 2;
        peer.Add(f);
        fs::remove_all(out);
        fs::remove_all(home);
    }
    Header();
    Print("import 2,000 icons (CDlgKmz::ParseKmz)", ours);
    Print("  and every icon decoded (as a first draw)", drawn);
    Print("unzip -o -q into a folder", peer);
    std::printf("ratio of the medians, import / unzip: %.2f\n", ours.Median() / peer.Median());
    fs::remove(path);
}

void Bombs(const fs::path& folder)
{
    const std::string kmz = (folder / "bench-bomb.kmz").string();
    const std::string inflate = (folder / "bench-inflate.xlsx").string();
    const std::string cells = (folder / "bench-cells.xlsx").string();
    WriteKmzBomb(kmz);
    WriteXlsxBomb(inflate, 2000);
    WriteXlsxBomb(cells, 250);
    for (const std::string& path : {kmz, inflate, cells})
        std::printf("%s: %lld bytes\n", path.c_str(), (long long)fs::file_size(path));
    Series start, kmzBomb, inflateBomb, cellBomb;
    for (int run = 0; run < kRuns; ++run) {
        const bool show = run == 0;
        start.Add(InApp([](double& seconds) {
            g_watch.Start();
            seconds = g_watch.Stop();
            return 0;
        }));
        kmzBomb.Add(InApp([&](double& seconds) {
            std::vector<CDI_Base*> items;
            if (!show)
                SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDOK; });
            g_watch.Start();
            CDlgKmz::ParseKmz(kmz.c_str(), items, KMZ_IMPORT_ALL);
            seconds = g_watch.Stop();
            return items.empty() ? 0 : 2;
        }));
        for (auto [path, series] : {std::pair{&inflate, &inflateBomb}, std::pair{&cells, &cellBomb}})
            series->Add(InApp([&, path = path](double& seconds) {
                std::string bytes;
                {
                    std::ifstream in(*path, std::ios::binary);
                    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }
                CXlsSheet sheet;
                CString reason;
                g_watch.Start();
                const bool read = ReadXlsx(bytes, sheet, reason);
                seconds = g_watch.Stop();
                if (show)
                    std::printf("    %s: %s\n", fs::path(*path).filename().c_str(), reason.GetString());
                return !read && !reason.IsEmpty() && sheet.CellCount() == 0 ? 0 : 2;
            }));
    }
    Header();
    Print("a child that only starts (no work)", start);
    Print("KMZ bomb refused (64 x 1 GiB shared)", kmzBomb);
    Print("XLSX sheet part of 690 MB refused", inflateBomb);
    Print("XLSX of 4.1 million cells refused", cellBomb);
    for (const std::string& path : {kmz, inflate, cells})
        fs::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string parts = argc > 1 ? argv[1] : "ib";
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    if (parts.find('i') != std::string::npos)
        Icons(folder);
    if (parts.find('b') != std::string::npos)
        Bombs(folder);
    return 0;
}
