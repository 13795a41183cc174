/*
 * Keeps sixteen key assignments in m_accels, one 32-bit value per row of COMMANDS, and moves them
 * between the built-in keys, a 64-byte file, a list widget and an accelerator table. Rows are
 * matched by position alone, so m_accels, COMMANDS, the file and the list must share one order.
 * OpenAccel fills m_accels; GetAccel and SetAccel both call it first, which drops changes not yet
 * saved.
 */
#include "AccelFile.h"

#include "basekit/AtomicFile.h"
#include "opt/Option.h"

#include <QTreeWidget>

#include <fstream>
#include <iterator>

// The high word is the virtual-key code, the low byte the flags: 0x00480009 is key 0x48 with
// FCONTROL 8 and FVIRTKEY 1, so Ctrl + H. The file holds no command ids, so inserting or moving a
// row would hand saved keys to other commands.
const std::array<CAccelFile::COMMAND_ROW, CAccelFile::ACCEL_COUNT> CAccelFile::COMMANDS = {{
    {32728, 0x00480009, "回首页"},
    {32723, 0x007A0001, "全屏"},
    {32765, 0x00740001, "刷新页面，重新加载"},
    {32786, 0x00730001, "网页地图与Google Earth切换"},
    {32749, 0x001B0001, "启动拖拉地图模式"},
    {32755, 0x00720001, "图元选中元素删除,如折线轨迹等删除点"},
    {32909, 0x00270009, "图元动态播放，前进至下一帧"},
    {32908, 0x00250009, "图元动态播放，后退至前一帧"},
    {32944, 0x00080001, "回退"},
    {32945, 0x002E0001, "删除"},
    {32937, 0x00490001, "放大地图"},
    {32938, 0x004F0001, "缩小地图"},
    {32940, 0x00250001, "地图左移"},
    {32941, 0x00270001, "地图右移"},
    {32900, 0x00260001, "地图上移"},
    {32901, 0x00280001, "地图下移"},
}};

// KeyText and CDlgAccelKey both draw on this table: a code absent here has no name and cannot be
// picked in the dialog.
const std::array<CAccelFile::KEY_NAME, 49> CAccelFile::KEY_NAMES = {{
    {"F1", 0x70},  {"F2", 0x71},  {"F3", 0x72},  {"F4", 0x73},  {"F5", 0x74},  {"F6", 0x75},  {"F7", 0x76},
    {"F8", 0x77},  {"F9", 0x78},  {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B}, {"Esc", 0x1B}, {"Backspace", 0x08},
    {"Delete", 0x2E}, {"PgUp", 0x21}, {"PgDn", 0x22}, {"↑", 0x26}, {"↓", 0x28}, {"←", 0x25}, {"→", 0x27},
    {"+", 0x6B},   {"-", 0x6D},   {"A", 0x41},   {"B", 0x42},   {"C", 0x43},   {"D", 0x44},   {"E", 0x45},
    {"F", 0x46},   {"G", 0x47},   {"H", 0x48},   {"I", 0x49},   {"J", 0x4A},   {"K", 0x4B},   {"L", 0x4C},
    {"M", 0x4D},   {"N", 0x4E},   {"O", 0x4F},   {"P", 0x50},   {"Q", 0x51},   {"R", 0x52},   {"S", 0x53},
    {"T", 0x54},   {"U", 0x55},   {"V", 0x56},   {"W", 0x57},   {"X", 0x58},   {"Y", 0x59},   {"Z", 0x5A},
}};

HACCEL CAccelFile::GetAccel()
{
    OpenAccel();
    auto table = std::make_shared<std::vector<ACCEL>>();
    for (int row = 0; row < ACCEL_COUNT; ++row) {
        const DWORD value = m_accels[row];
        // FVIRTKEY is forced on because values from CDlgAccelKey lack it, and the key would then
        // count as a character code: 0x00740000 gives flags 1, key 0x74.
        table->push_back(ACCEL{BYTE((value & 0xFF) | FVIRTKEY), WORD(value >> 16), COMMANDS[row].cmd});
    }
    return table;
}

CString CAccelFile::KeyText(DWORD value)
{
    std::string text;
    if (value & FCONTROL)
        text += "Ctrl + ";
    if (value & FALT)
        text += "Alt + ";
    if (value & FSHIFT)
        text += "Shift + ";
    for (const KEY_NAME& key : KEY_NAMES)
        if (key.vk == (value >> 16)) {
            text += key.name;
            break;
        }
    return CString(text.c_str());
}

CString CAccelFile::FilePath()
{
    // Nothing is put between folder and name, so the cache path has to end with its own separator.
    // Without theOption the bare name is relative to the working directory.
    return CString((std::string(theOption ? theOption->m_strCachePath.GetString() : "") + FILE_NAME).c_str());
}

void CAccelFile::ResetAccel()
{
    m_accels.clear();
    for (const COMMAND_ROW& row : COMMANDS)
        m_accels.push_back(row.value);
}

void CAccelFile::OpenAccel()
{
    // The built-in keys go in first, so a missing file or one that is not exactly 64 bytes leaves
    // a full set of sixteen.
    ResetAccel();
    std::ifstream file(FilePath().GetString(), std::ios::binary);
    if (!file)
        return;
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.size() != FILE_SIZE)
        return;
    for (int row = 0; row < ACCEL_COUNT; ++row) {
        const unsigned char* p = &bytes[row * 4];
        m_accels[row] = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    }
}

BOOL CAccelFile::SaveAccel(CString* error) const
{
    // Empty means the keys were never loaded; going on would overwrite the file with zeros.
    if (m_accels.empty())
        return TRUE;
    unsigned char bytes[FILE_SIZE] = {};
    for (size_t row = 0; row < m_accels.size() && row < size_t(ACCEL_COUNT); ++row)
        for (int b = 0; b < 4; ++b)
            bytes[row * 4 + b] = (unsigned char)(m_accels[row] >> (8 * b));
    return FileBufferWriteAtomic(FilePath().GetString(), bytes, FILE_SIZE, error);
}

void CAccelFile::SetAccel(QTreeWidget* list)
{
    OpenAccel();
    list->clear();
    for (int row = 0; row < ACCEL_COUNT; ++row)
        list->addTopLevelItem(new QTreeWidgetItem);
    OnGetdispinfoAccel(list);
}

void CAccelFile::OnGetdispinfoAccel(QTreeWidget* list) const
{
    // Bounded by both sizes, so it does nothing while either the list or m_accels is empty.
    for (int row = 0; row < list->topLevelItemCount() && row < int(m_accels.size()); ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        item->setText(0, QString::fromUtf8(KeyText(m_accels[row]).GetString()));
        item->setText(1, QString::fromUtf8(COMMANDS[row].text));
    }
}
