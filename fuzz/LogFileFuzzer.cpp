// libFuzzer target: bytes as a log file, through the line reader and the file parser.

#include "IngestFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quendar::fuzzing::fuzzLogFile(data, size);
    return 0;
}
