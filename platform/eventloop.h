// Inside the platform: the user interface run-time makes its own application object and attaches
// the event loop's services (idle timer, locale, termination requests) to it.
#pragma once

class QCoreApplication;

void EVENTLOOP_Attach(QCoreApplication* application);
void EVENTLOOP_Detach();
