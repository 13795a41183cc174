/*
 * Swaps the global loader pointer LoadCryptData for Serve while a ScopedTableHook lives, and puts
 * the previous one back afterwards. Serve counts each request, then answers from the test's
 * replacements or from the generated files. Replacements, counts and the saved pointer are globals
 * behind g_mutex, so only one hook should exist at a time.
 */
#include "TableHook.h"

#include "basekit/FileUtil.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

std::mutex g_mutex;
std::map<std::string, ScopedTableHook::Table>* g_replacements = nullptr;
std::map<std::string, int> g_requests;

void* Serve(const char* name, size_t* length)
{
    std::lock_guard lock(g_mutex);
    if (length)
        *length = 0;
    ++g_requests[name];
    ScopedTableHook::Table table;
    // A replacement wins even when its values are empty, which lets a test act out a missing
    // table.
    if (auto it = g_replacements->find(name); it != g_replacements->end())
        table = it->second;
    else
        table.values = ScopedTableHook::GeneratedTable(name);
    if (table.values.empty())
        return nullptr;
    const size_t bytes = table.values.size() * sizeof(float);
    // The block comes from malloc and is not kept here, so the caller has to free it. The extra
    // byte holds a closing zero and is not part of the reported length.
    void* block = std::malloc(bytes + 1);
    std::memcpy(block, table.values.data(), bytes);
    static_cast<char*>(block)[bytes] = 0;
    if (length)
        *length = table.reportedBytes < 0 ? bytes : size_t(table.reportedBytes);
    return block;
}

LOADCRYPTDATA g_previous = nullptr;

} // namespace

ScopedTableHook::ScopedTableHook(std::map<std::string, Table> replacements)
{
    std::lock_guard lock(g_mutex);
    g_replacements = new std::map<std::string, Table>(std::move(replacements));
    g_requests.clear();
    g_previous = LoadCryptData;
    LoadCryptData = Serve;
}

ScopedTableHook::~ScopedTableHook()
{
    std::lock_guard lock(g_mutex);
    LoadCryptData = g_previous;
    delete g_replacements;
    g_replacements = nullptr;
}

int ScopedTableHook::Requests(const std::string& name) const
{
    std::lock_guard lock(g_mutex);
    auto it = g_requests.find(name);
    return it == g_requests.end() ? 0 : it->second;
}

std::vector<float> ScopedTableHook::GeneratedTable(const std::string& name)
{
    static std::map<std::string, std::vector<float>> cache;
    // Serve calls this function while holding g_mutex, so the cache needs a lock of its own:
    // taking g_mutex again would deadlock.
    static std::mutex m;
    std::lock_guard lock(m);
    auto& values = cache[name];
    // A missing file leaves the entry empty, so it is tried again on the next call.
    if (values.empty()) {
        std::ifstream in(std::string(GEODEX_TABLE_FOLDER) + "/" + name, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        values.resize(bytes.size() / sizeof(float));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    }
    return values;
}
