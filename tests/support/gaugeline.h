// The line to a gauge for tests of the serial layers: a pseudo-terminal whose master side is the
// gauge's end, with the program's side opened as port kPort at the application's 460800 baud.
#pragma once

#include "sim/pseudoterminal.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

// Polls GetInQLen, without any event loop, until count bytes wait or 2 seconds pass; what waits.
int WaitForInput(int port, int count);

class GaugeLine : public ::testing::Test {
protected:
    static constexpr int kPort = 5;
    void SetUp() override;
    void TearDown() override;
    PseudoTerminal gauge {kPort, TestDataHome()};
};
