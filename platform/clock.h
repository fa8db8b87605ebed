#pragma once

namespace olm {

// A moment of the local clock, broken down.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

LocalTime localTimeNow();

// The processor time the calling thread has used so far, in nanoseconds (0 when the system
// does not say). Against the wall clock it tells a thread's own work from the time it waited
// for a core on a busy machine.
long long threadCpuNanoseconds();

} // namespace olm
