#pragma once
// CDxfEntityReader: the top-level entities of a DXF ENTITIES section, fed
// with the section's pairs in file order. A record runs from a "0" pair (or
// the section's first pair) to the next "0" pair; a POLYLINE's vertices, or
// an INSERT's attributes (group 66 = 1), run to its SEQEND and belong to it.
// Each entity is handed over as its pairs pass, with the first value of each
// group code it may be asked about (a HATCH: its boundary's numbers in
// order): nothing of the section is kept, so a drawing of any size reads in
// the same small memory.

#include "transfile/DxfPairReader.h"

#include "numerix/Vec.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CDxfEntityReader {
public:
    // A VERTEX record's flags (70), x (10), y (20) and z (30), each 0 when
    // missing or no number.
    struct VERTEX {
        double flags;
        double x;
        double y;
        double z;
    };
    // A numeric pair of a HATCH, in file order.
    struct NUMBER_PAIR {
        int code;
        double value;
    };
    using VISIT = std::function<void(const CDxfEntityReader& entity)>;

    explicit CDxfEntityReader(VISIT visit);

    // The next pair of the section; false at its "0 ENDSEC", when the last
    // entity has been handed over.
    bool Add(int code, std::string_view value);
    // The next pairs, as many at once.
    bool Add(const CDxfPairReader::PAIR_VIEW* pairs, size_t count);
    // The section's pairs ended without its "0 ENDSEC": the last entity is
    // handed over.
    void End();

    // The entity being handed over: the value of its first pair (its kind).
    const std::string& Type() const { return m_type; }
    // The first value of the group code in the record after its first pair,
    // for the codes 8, 10, 11, 20, 21, 30, 31, 38, 40, 41, 43, 60, 62, 66, 67,
    // 70 and 420: as a number (the fallback when missing or no number), and
    // whether the code is there at all.
    double Number(int code, double fallback) const;
    bool Has(int code) const;
    // The text of group 8 or 420, or the first string of the entity's
    // extended data (1000); the fallback when missing.
    const std::string& Text(int code, const std::string& fallback) const;
    // A HATCH's numeric pairs of its boundary paths and after (its pattern
    // name and the pairs before it are left out).
    const std::vector<NUMBER_PAIR>& HatchPairs() const { return m_hatch; }
    // Its points: each 10 followed at once by its 20 (0 for no number).
    const std::vector<CVec2Temp<double>>& Points() const { return m_points; }
    // A POLYLINE's VERTEX records, up to its SEQEND.
    const std::vector<VERTEX>& Vertices() const { return m_vertices; }

private:
    static constexpr int kSlots = 17;
    // The slot of a group code looked at, or -1.
    static int Slot(int code);

    bool AddPair(int code, std::string_view value);
    void AddToEntity(int code, std::string_view value);
    void AddToVertex(int code, std::string_view value);
    void StartRecord(std::string_view type);
    void CloseRecord();
    void Hand();

    VISIT m_visit;
    enum RECORD { NONE, ENTITY, VERTEX_RECORD, OTHER_RECORD };
    RECORD m_record = NONE;
    // The entity's vertices (or attributes) follow until its SEQEND.
    bool m_grouping = false;
    // An entity is waiting to be handed over.
    bool m_pending = false;

    std::string m_type;
    // The first value of each slot's code: 0 missing, 1 a number, 2 no number.
    uint8_t m_state[kSlots];
    double m_number[kSlots];
    std::string m_layer;
    std::string m_trueColor;
    std::string m_xdataText;
    bool m_hasXdataText = false;
    bool m_hatchRecord = false;
    std::vector<NUMBER_PAIR> m_hatch;
    std::vector<CVec2Temp<double>> m_points;
    // The last pair was a 10: its number, for the 20 that may follow.
    bool m_afterX = false;
    double m_x = 0;

    std::vector<VERTEX> m_vertices;
    VERTEX m_vertex{};
    uint8_t m_vertexSeen = 0;
};
