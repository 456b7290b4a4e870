// Inside the platform: the serial ports over QSerialPort (rs232.cpp), which the event loop installs
// as the standard line when it starts; the steady clock that every standard line keeps; the record
// of the last serial failure, kept for ReturnRS232Err and GetRS232ErrorString.
#pragma once

#include "platform/line.h"

#include <string>

const LineOps& RS232_SerialPortLine();
// The line that SetLineOps(nullptr) goes back to.
void LINE_SetStandard(const LineOps* ops);

double SteadyNow();
void SteadySleep(double seconds);

// Records a failure (detail: what the operator can do about it, when known); returns code.
int RS232_NoteFailure(int code, std::string detail);
