/*
 * Turns a stream of group-code pairs into entities with a small state machine. Each pair passes
 * through AddPair: one that begins a record closes the previous record and starts the next, others
 * go to the entity or vertex being read. CloseRecord hands a plain entity over at once but holds
 * back one with followers until StartRecord meets its SEQEND or End is called. The visitor reads
 * the entity from this object's own members, which the next entity overwrites, so it must copy
 * what it wants to keep.
 */
#include "transfile/DxfEntityReader.h"

#include "transfile/DxfText.h"

#include <cstring>

CDxfEntityReader::CDxfEntityReader(VISIT visit) : m_visit(std::move(visit))
{
    std::memset(m_state, 0, sizeof m_state);
}

// The slots index m_state and m_number, so a new code needs the next free number and a larger
// kSlots.
int CDxfEntityReader::Slot(int code)
{
    switch (code) {
    case 8: return 0;
    case 10: return 1;
    case 11: return 2;
    case 20: return 3;
    case 21: return 4;
    case 30: return 5;
    case 31: return 6;
    case 38: return 7;
    case 40: return 8;
    case 41: return 9;
    case 43: return 10;
    case 60: return 11;
    case 62: return 12;
    case 66: return 13;
    case 67: return 14;
    case 70: return 15;
    case 420: return 16;
    default: return -1;
    }
}

inline bool CDxfEntityReader::AddPair(int code, std::string_view value)
{
    // With no record yet, the first pair starts one whatever its code. The old record is closed
    // before the new one starts, because StartRecord clears the values the visitor reads.
    if (code == 0 || m_record == NONE) {
        if (code == 0 && value == "ENDSEC") {
            End();
            return false;
        }
        CloseRecord();
        StartRecord(value);
    } else if (m_record == VERTEX_RECORD) {
        AddToVertex(code, value);
    } else if (m_record == ENTITY) {
        AddToEntity(code, value);
    }
    return true;
}

bool CDxfEntityReader::Add(int code, std::string_view value)
{
    return AddPair(code, value);
}

bool CDxfEntityReader::Add(const CDxfPairReader::PAIR_VIEW* pairs, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!AddPair(pairs[i].code, pairs[i].value))
            return false;
    return true;
}

inline void CDxfEntityReader::AddToEntity(int code, std::string_view value)
{
    if (code == 1000 && !m_hasXdataText) {
        m_hasXdataText = true;
        m_xdataText.assign(value.data(), value.size());
    }
    if (m_hatchRecord) {
        // The boundary begins at its path count (91); the pairs of the
        // extended data (1000 and up) are no part of it.
        double number = 0;
        if ((code == 91 || !m_hatch.empty()) && code < 1000 && DxfNumber(value, number))
            m_hatch.push_back({code, number});
    }
    const int slot = Slot(code);
    if (slot < 0) {
        m_afterX = false;
        return;
    }
    double number = 0;
    const bool isNumber = DxfNumber(value, number);
    // Tested before m_afterX is updated for this pair. The pairs 10=5, 20=7, 10=8, 30=0, 20=9 give
    // the single point (5, 7): the 30 in between breaks the second.
    if (code == 20 && m_afterX)
        m_points.emplace_back(m_x, isNumber ? number : 0);
    m_afterX = code == 10;
    if (m_afterX)
        m_x = isNumber ? number : 0;
    // Later repeats are ignored. A layer name that is no number gets state 2, so Has(8) is true
    // while Number(8, ...) returns the fallback.
    if (m_state[slot] == 0) {
        m_state[slot] = isNumber ? 1 : 2;
        m_number[slot] = number;
        if (code == 8)
            m_layer.assign(value.data(), value.size());
        else if (code == 420)
            m_trueColor.assign(value.data(), value.size());
    }
}

inline void CDxfEntityReader::AddToVertex(int code, std::string_view value)
{
    const uint8_t bit = code == 70 ? 1 : code == 10 ? 2 : code == 20 ? 4 : code == 30 ? 8 : 0;
    // One bit per code lets only the first value count: once 10 and 20 are in, m_vertexSeen is 6
    // and another 10 changes nothing.
    if (bit && !(m_vertexSeen & bit)) {
        m_vertexSeen |= bit;
        double number = 0;
        if (!DxfNumber(value, number))
            number = 0;
        (bit == 1 ? m_vertex.flags : bit == 2 ? m_vertex.x : bit == 4 ? m_vertex.y : m_vertex.z) = number;
    }
}

void CDxfEntityReader::End()
{
    CloseRecord();
    m_record = OTHER_RECORD;
    // Still pending here is an entity whose SEQEND never came; it goes out with the vertices read
    // so far.
    if (m_pending)
        Hand();
}

void CDxfEntityReader::StartRecord(std::string_view type)
{
    if (m_grouping) {
        if (type == "SEQEND") {
            m_grouping = false;
            Hand();
            m_record = OTHER_RECORD;
        } else if (type == "VERTEX") {
            m_record = VERTEX_RECORD;
            m_vertex = VERTEX{0, 0, 0, 0};
            m_vertexSeen = 0;
        } else {
            // Other records inside a group, such as an INSERT's attributes, are passed over so
            // that their pairs do not mix with the entity's.
            m_record = OTHER_RECORD;
        }
        return;
    }
    m_record = ENTITY;
    m_type.assign(type.data(), type.size());
    // m_number needs no clearing, as Number reads it only where the state is 1.
    std::memset(m_state, 0, sizeof m_state);
    m_points.clear();
    m_vertices.clear();
    m_afterX = false;
    m_hasXdataText = false;
    m_hatchRecord = m_type == "HATCH";
    m_hatch.clear();
}

void CDxfEntityReader::CloseRecord()
{
    if (m_record == ENTITY) {
        m_afterX = false;
        m_pending = true;
        m_grouping = m_type == "POLYLINE" || (m_type == "INSERT" && Number(66, 0) == 1);
        if (!m_grouping)
            Hand();
    } else if (m_record == VERTEX_RECORD) {
        m_vertices.push_back(m_vertex);
    }
    // Keeps a second close from handing over the same entity, or adding the same vertex, twice.
    m_record = OTHER_RECORD;
}

void CDxfEntityReader::Hand()
{
    m_pending = false;
    m_visit(*this);
}

double CDxfEntityReader::Number(int code, double fallback) const
{
    const int slot = Slot(code);
    return slot >= 0 && m_state[slot] == 1 ? m_number[slot] : fallback;
}

bool CDxfEntityReader::Has(int code) const
{
    const int slot = Slot(code);
    return slot >= 0 && m_state[slot] != 0;
}

// May return the fallback itself by reference, so a temporary passed in is valid only within the
// calling expression.
const std::string& CDxfEntityReader::Text(int code, const std::string& fallback) const
{
    if (code == 8 && Has(8))
        return m_layer;
    if (code == 420 && Has(420))
        return m_trueColor;
    if (code == 1000 && m_hasXdataText)
        return m_xdataText;
    return fallback;
}
