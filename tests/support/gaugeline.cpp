/*
 * Opens the program's end of the line before each test, and waits for input by busy polling.
 */
#include "tests/support/gaugeline.h"

#include "app/comport.h"
#include "platform/rs232.h"
#include "platform/utility.h"

int WaitForInput(int port, int count)
{
    double deadline = Timer() + 2.0;
    int waiting = 0;
    // A negative count ends the wait at once and is returned.
    while ((waiting = GetInQLen(port)) < count && waiting >= 0 && Timer() < deadline) {
    }
    return waiting;
}

void GaugeLine::SetUp()
{
    giPortNumber = kPort;
    ASSERT_EQ(OpenComConfig(kPort, "", 460800, 0, 8, 1, 1024, 512), 0);
}

void GaugeLine::TearDown()
{
    CloseCom(kPort);
}
