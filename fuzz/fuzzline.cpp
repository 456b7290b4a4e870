#include "fuzz/fuzzline.h"

#include "platform/line.h"

#include <algorithm>
#include <cstring>

namespace {

std::string_view gInput;
bool gbChunked = false;
std::size_t gRead = 0;      // taken by the program or flushed
std::size_t gArrived = 0;   // arrived so far
std::size_t gReleased = 0;  // may arrive: the chunks let come so far
double gdNow = 0;
double gdQuietSince = -1;  // when the last byte let come had arrived
bool gbAborted = false;
RunState* gpRun = nullptr;  // the run whose abort the quiet presses

// Lets the next chunk come; the separator in front of it is never seen.
void Release()
{
    if (gReleased >= gInput.size())
        return;
    if (!gbChunked) {
        gReleased = gInput.size();
        return;
    }
    std::size_t end = gInput.find(kFuzzChunkSeparator, gReleased);
    gReleased = end == std::string_view::npos ? gInput.size() : end;
}

void Tick(double seconds)
{
    gdNow += seconds;
    if (gArrived < gReleased)
        gdQuietSince = -1;
    else if (gdQuietSince < 0)
        gdQuietSince = gdNow;
    if (!gbAborted && gdQuietSince >= 0 && gdNow - gdQuietSince > kAbortAfterSeconds) {
        gbAborted = true;
        if (gpRun)
            gpRun->giAbortFlags |= 1;
    }
}

int Open(int, const char*, long, int, int, int, int, int)
{
    return 0;
}

int Close(int)
{
    return 0;
}

int InQLen(int)
{
    gArrived = std::min(gReleased, gArrived + kFuzzBytesPerLook);
    Tick(kFuzzTickSeconds);
    return static_cast<int>(gArrived - gRead);
}

int Read(int, char* buffer, int count)
{
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), gArrived - gRead);
    std::memcpy(buffer, gInput.data() + gRead, n);
    gRead += n;
    return static_cast<int>(n);
}

int Write(int, const char*, int count)
{
    // The answer comes after what is there now, behind its separator.
    if (gbChunked && gReleased < gInput.size()) {
        gArrived = gRead = gReleased + kFuzzChunkSeparator.size();
        gReleased = gRead;
        Release();
    }
    return count;
}

int OutQLen(int)
{
    return 0;
}

int Flush(int)
{
    gRead = gArrived;
    return 0;
}

double Now()
{
    Tick(kFuzzTickSeconds);
    return gdNow;
}

void Sleep(double seconds)
{
    if (seconds > 0)
        Tick(seconds);
}

const LineOps kFuzzLine = {Open, Close, InQLen, Read, Write, OutQLen, Flush, Now, Sleep, false};

}  // namespace

void FUZZLINE_Install(const uint8_t* data, std::size_t size, bool chunked, RunState* run)
{
    gInput = std::string_view(reinterpret_cast<const char*>(data), size);
    gbChunked = chunked;
    gRead = gArrived = gReleased = 0;
    Release();
    gdNow = 0;
    gdQuietSince = -1;
    gbAborted = false;
    gpRun = run;
    SetLineOps(&kFuzzLine);
}

void FUZZLINE_Remove()
{
    SetLineOps(nullptr);
}

bool FUZZLINE_AllArrived()
{
    return gArrived == gInput.size();
}
