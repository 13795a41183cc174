#pragma once
// What the tests of the item kinds share: a playback clock the test moves by
// hand, the test view set as the 2D map, and the record checks (bytes of a
// record, every shortened record refused).

#include "planview/ChildView.h"
#include "planview/DI_Base.h"
#include "planview/tests/TestView.h"

#include "basekit/Timer.h"
#include "win/Collections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// theTimer with a clock in the test's hands; the playback runs from 0.
class ScopedPlayback {
public:
    ScopedPlayback() : m_timer([this] { return m_now; }), m_previous(theTimer)
    {
        theTimer = &m_timer;
        m_timer.m_drawItemRun.Switch();
    }
    ~ScopedPlayback() { theTimer = m_previous; }
    ScopedPlayback(const ScopedPlayback&) = delete;
    ScopedPlayback& operator=(const ScopedPlayback&) = delete;

    void At(std::uint64_t ms) { m_now = ms; }

private:
    std::uint64_t m_now = 0;
    CTimer m_timer;
    CTimer* m_previous;
};

// A test view as the2dMap for one test.
class Scoped2dMap {
public:
    Scoped2dMap() : m_previous(the2dMap) { the2dMap = &m_view; }
    ~Scoped2dMap() { the2dMap = m_previous; }
    Scoped2dMap(const Scoped2dMap&) = delete;
    Scoped2dMap& operator=(const Scoped2dMap&) = delete;

    CTestView m_view;

private:
    CChildView* m_previous;
};

inline std::vector<BYTE> RecordOf(CDI_Base& item)
{
    CByteArray bytes;
    item.GetDIData(bytes);
    return std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// Reads the record into a fresh item of the factory's kind, writes it again and
// checks every byte; every shorter record is refused.
inline void ExpectRecordRoundTrip(long type, const std::vector<BYTE>& record)
{
    std::unique_ptr<CDI_Base> read(CDI_Base::GetDrawItem(type));
    ASSERT_NE(read, nullptr);
    std::vector<BYTE> bytes = record;
    ASSERT_EQ(read->SetDIData(bytes.data(), int(bytes.size())), 1);
    EXPECT_EQ(RecordOf(*read), record);
    for (size_t cut = 0; cut < record.size(); ++cut) {
        std::unique_ptr<CDI_Base> part(CDI_Base::GetDrawItem(type));
        std::vector<BYTE> shorter(record.begin(), record.begin() + long(cut));
        EXPECT_EQ(part->SetDIData(shorter.data(), int(shorter.size())), 0) << "cut at " << cut;
    }
}
