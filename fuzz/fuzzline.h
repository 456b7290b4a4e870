// A serial line whose gauge side is a fuzzer's input. The input is one stream of bytes or, for a
// dialogue, chunks separated by kFuzzChunkSeparator: the first chunk is there from the start and
// each write of the program lets the next one come (the gauge answers what it is sent). A chunk's
// bytes arrive a few at a time, one portion at each look at the input queue, so that waits for the
// rest of a frame are met too; a flush discards what has arrived so far. The line's clock moves on
// by a tick at each look at it or at the input queue, and by the time slept, so every deadline
// passes. Once the line has been quiet (every byte let come has arrived) for kAbortAfterSeconds on
// that clock, the operator's abort is pressed in the run's state, so that waits without a deadline
// of their own end.
#pragma once

#include "procedures/runstate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr double kFuzzTickSeconds = 0.01;
constexpr std::size_t kFuzzBytesPerLook = 16;
constexpr double kAbortAfterSeconds = 10.0;
constexpr std::string_view kFuzzChunkSeparator = "||||";

// Installs the line over data (which must outlive the run) for the run whose state is given (its
// abort pressed when the line stays quiet; none: nothing to abort) and starts its clock at 0.
// With chunked, the input is split at each kFuzzChunkSeparator.
void FUZZLINE_Install(const uint8_t* data, std::size_t size, bool chunked, RunState* run = nullptr);
void FUZZLINE_Remove();
// Every byte of the input has arrived.
bool FUZZLINE_AllArrived();
