// libFuzzer target: one log line through the prefilter, the decoder and the text helpers.

#include "IngestFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quendar::fuzzing::fuzzLogLine(data, size);
    return 0;
}
