// Inside the platform: the helpers' log lines, printf-style, to the sink that start-up installs
// (helpers.h); dropped before.
#pragma once

void HELPERS_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
