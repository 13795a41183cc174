// Compound files with a broken structure are refused before freexl reads
// them: small files made here from the program's own sound one, each with
// one fault of the kind freexl reads past its buffers on.

#include "transfile/XlsBiffWriter.h"
#include "transfile/XlsCompound.h"
#include "transfile/XlsReader.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds a small workbook with CXlsBiffWriter, finds the places of its inner structures with
// Layout, and spoils one of them at a time to see that CheckXlsCompoundFile and ReadXls both
// refuse the result. The sound file is tested too, so a checker that refused everything would
// fail. A second compound file of 8 MiB brings in the DIFAT sectors that a small file lacks.
// Layout has to be read from the sound bytes, before a case changes them.
constexpr size_t SECTOR = 512;

// Reads the lowest byte first. Each char goes through uint8_t, since a negative char would spread
// its sign over the higher bytes. The caller sees to it that at + 3 lies within the string.
uint32_t GetU32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

void PutU32(std::string& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

// The header fills the first 512 bytes, so sector 0 starts at 512 and sector 2 at 1536.
size_t OffsetOf(uint32_t sector) { return (size_t(sector) + 1) * SECTOR; }

// Where the parts of a file the program wrote lie.
struct Layout {
    // Members are initialised in the order they are declared below, so dir must stay first:
    // workbookEntry and the stream's fields are worked out from it. The size is rounded up to
    // whole sectors: 4096 bytes give 8, 4097 give 9.
    explicit Layout(const std::string& bytes)
        : dir(GetU32(bytes, 48)), fat(GetU32(bytes, 76)), workbookEntry(OffsetOf(dir) + 128),
          streamStart(GetU32(bytes, OffsetOf(dir) + 128 + 116)),
          streamSectors((GetU32(bytes, OffsetOf(dir) + 128 + 120) + SECTOR - 1) / SECTOR)
    {
    }
    // An entry takes 4 bytes, so one table sector covers sectors 0 to 127; a higher number would
    // need another table sector.
    size_t FatEntry(uint32_t sector) const { return OffsetOf(fat) + 4 * size_t(sector); }
    uint32_t dir, fat;
    size_t workbookEntry;
    uint32_t streamStart;
    size_t streamSectors;
};

std::string SoundWorkbook()
{
    CXlsSheet sheet;
    XLS_CELL text;
    text.kind = XLS_CELL::TEXT;
    text.text = "北京";
    sheet.Set(0, 0, text);
    XLS_CELL number;
    number.kind = XLS_CELL::NUMBER;
    number.number = 116.5;
    sheet.Set(0, 1, number);
    return CXlsBiffWriter::Build(sheet);
}

// A BIFF record: type, length, body.
std::string Record(unsigned type, const std::string& body, unsigned length)
{
    // The length is given apart from the body, so that a record can claim more bytes than it
    // carries.
    std::string r(4, '\0');
    r[0] = char(type & 0xFF), r[1] = char(type >> 8), r[2] = char(length & 0xFF), r[3] = char(length >> 8);
    return r + body;
}

} // namespace

TEST(XlsCompound, TheProgramsOwnFileIsSoundAndReads)
{
    const std::string bytes = SoundWorkbook();
    std::string why;
    EXPECT_TRUE(CheckXlsCompoundFile(bytes, &why)) << why;
    const fs::path path = testing_support::MakeTempFolder("xls_sound") / "sound.xls";
    testing_support::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    CXlsSheet sheet;
    CString reason;
    ASSERT_TRUE(ReadXls(path.c_str(), sheet, reason)) << reason.GetString();
    ASSERT_NE(sheet.Get(0, 0), nullptr);
    EXPECT_EQ(sheet.Get(0, 0)->text, "北京");
}

TEST(XlsCompound, BrokenStructuresAreRefusedAsDamaged)
{
    const std::string sound = SoundWorkbook();
    const Layout at(sound);
    // The cases change the chain at streamStart + 3 and cut the file at streamStart + 2, so the
    // stream has to reach that far.
    ASSERT_GE(at.streamSectors, 8u) << "the workbook is padded to 4096 bytes";
    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
        // An empty text is found in any reason, so the cut file may be refused for whatever the
        // checker meets first.
        const char* why; // part of the checker's reason
    } cases[] = {
        {"the stream's chain runs back to its start",
         [&](std::string& b) { PutU32(b, at.FatEntry(at.streamStart + 3), at.streamStart); }, "loop"},
        {"the stream's chain leaves the file",
         [&](std::string& b) { PutU32(b, at.FatEntry(at.streamStart + 3), 0x00FFFFFF); }, "outside the file"},
        {"the stream's size lies past the file",
         [&](std::string& b) { PutU32(b, at.workbookEntry + 120, uint32_t(b.size() * 4)); }, "size"},
        {"the stream's size asks for a sector more than its chain has",
         [&](std::string& b) { PutU32(b, at.workbookEntry + 120, 4096 + 512); }, "size"},
        {"the directory's chain runs in a loop", [&](std::string& b) { PutU32(b, at.FatEntry(at.dir), at.dir); },
         "loop"},
        {"the header's DIFAT names a sector outside the file", [&](std::string& b) { PutU32(b, 76, 4000); },
         "outside the file"},
        {"the header claims more allocation sectors than the file has", [&](std::string& b) { PutU32(b, 44, 200); },
         "more sectors"},
        {"a directory entry's name longer than its field", [&](std::string& b) { b[at.workbookEntry + 64] = 66; },
         "directory entry"},
        {"the file cut inside the stream", [&](std::string& b) { b.resize(OffsetOf(at.streamStart + 2)); }, ""},
        {"a record longer than BIFF allows",
         [&](std::string& b) {
             const std::string r = Record(0x00FC, "", 0xFFFF);
             // Four bytes replace four, so the file keeps its length and its sectors stay in
             // place; the fault is in the record alone.
             b.replace(OffsetOf(at.streamStart), r.size(), r);
         },
         "record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so faults do not add up.
        std::string bytes = sound;
        c.spoil(bytes);
        std::string why;
        EXPECT_FALSE(CheckXlsCompoundFile(bytes, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        const fs::path path = testing_support::MakeTempFolder("xls_broken") / "broken.xls";
        testing_support::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        CXlsSheet sheet;
        CString reason;
        EXPECT_FALSE(ReadXls(path.c_str(), sheet, reason));
        EXPECT_EQ(reason, CString("工作簿已损坏"));
        EXPECT_EQ(sheet.Get(0, 0), nullptr);
    }
}

TEST(XlsCompound, TheDifatOfALargeFileIsFollowedAndItsFaultsFound)
{
    // Over 109 allocation sectors: the list goes on in DIFAT sectors.
    const std::string sound = CXlsBiffWriter::CompoundFile(std::string(size_t(8) << 20, '\0'));
    // 8 MiB are 16384 sectors; at 128 entries to a table sector they need 128 table sectors, past
    // the 109 that the header can list.
    ASSERT_NE(GetU32(sound, 72), 0u) << "a DIFAT sector";
    std::string why;
    EXPECT_TRUE(CheckXlsCompoundFile(sound, &why)) << why;

    const uint32_t difat = GetU32(sound, 68);
    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
    } cases[] = {
        {"the DIFAT starts outside the file", [](std::string& b) { PutU32(b, 68, uint32_t(b.size() / SECTOR) + 5); }},
        {"a DIFAT entry outside the file", [&](std::string& b) { PutU32(b, OffsetOf(difat), 0x7FFFFFFF); }},
        {"a DIFAT entry naming an allocation sector twice",
         [&](std::string& b) { PutU32(b, OffsetOf(difat), GetU32(b, 76)); }},
        {"a DIFAT count of its own", [](std::string& b) { PutU32(b, 72, GetU32(b, 72) + 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = sound;
        c.spoil(bytes);
        EXPECT_FALSE(CheckXlsCompoundFile(bytes, &why));
    }
}
