#pragma once

namespace jikuvane {

// Where a journey of the clock is. TravelStage (-1, 0, 1) is the travel controller's own view of
// it; everything else asks for this.
enum class JourneyState {
    Home,       // the clock is at home
    Changing,   // a change is under way: the record is written, the clock not yet set
    Away,       // the clock is away
    Restoring,  // a restore is under way
};

}  // namespace jikuvane
