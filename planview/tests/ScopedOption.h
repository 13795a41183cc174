/*
 * Swaps the global options pointer for the life of a scope and restores the earlier one at the
 * end, so nested instances must end in reverse order.
 */
#pragma once
// Puts an options record with its own cache folder in theOption for a test.

#include "opt/Option.h"
#include "testing/Testing.h"

#include <memory>
#include <string>

class ScopedOption {
public:
    explicit ScopedOption(const std::string& name) : m_previous(theOption)
    {
        m_option = std::make_unique<COption>();
        const std::string cache = testing_support::MakeTempFolder(name).string() + "/";
        m_option->m_strCachePath = cache.c_str();
        m_option->m_strTempPath = (cache + "temp/").c_str();
        theOption = m_option.get();
    }
    // Runs before m_option is destroyed, so theOption is redirected while the record still exists.
    ~ScopedOption() { theOption = m_previous; }
    ScopedOption(const ScopedOption&) = delete;
    ScopedOption& operator=(const ScopedOption&) = delete;

    std::string CachePath() const { return m_option->m_strCachePath.str(); }
    std::string TempPath() const { return m_option->m_strTempPath.str(); }

private:
    COption* m_previous;
    std::unique_ptr<COption> m_option;
};
