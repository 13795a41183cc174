#pragma once
// One NMEA 0183 sentence to a position and time: GGA, RMC and GLL from any
// talker. The checksum is checked when one is written; a sentence without a
// valid fix (GGA quality 0, RMC or GLL status V) gives no position.

#include "numerix/Vec.h"
#include "win/String.h"
#include "win/Time.h"

// Non-zero when the sentence gave a position: longitude and latitude in
// signed degrees, GGA's altitude in metres (0 for the others), and the time
// in UTC. RMC carries its date; GGA and GLL take the UTC date of the time
// passed in (today's when it is 0), a day later when their time of day is
// more than twelve hours before the one passed in (midnight passed).
int ParseNmea(const CString& sentence, CTime& time, CVec3Temp<double>& position);

// The sentence's type ("GGA", "RMC", ...) after its two-letter talker; empty
// when the text is not a sentence.
CString NmeaSentenceType(const CString& sentence);
