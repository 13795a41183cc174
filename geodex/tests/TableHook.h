#pragma once
// Serves geodex's lookup tables to the loader hook in tests: the tables the
// build computed, or a table the test puts in their place.

#include <map>
#include <string>
#include <vector>

class ScopedTableHook {
public:
    // A replacement table: values, and how many bytes the loader reports
    // (the block always holds all values; -1 reports them all).
    struct Table {
        std::vector<float> values;
        long reportedBytes = -1;
    };

    explicit ScopedTableHook(std::map<std::string, Table> replacements = {});
    ~ScopedTableHook();
    ScopedTableHook(const ScopedTableHook&) = delete;
    ScopedTableHook& operator=(const ScopedTableHook&) = delete;

    // How often the loader was asked for name.
    int Requests(const std::string& name) const;

    static std::vector<float> GeneratedTable(const std::string& name);
};
