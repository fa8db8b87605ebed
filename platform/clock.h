#pragma once

namespace olm {

// A moment of the local clock, broken down.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

LocalTime localTimeNow();

} // namespace olm
