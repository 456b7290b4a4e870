/*
 * Hands the command line to TarvikMain and returns its result.
 */
#include "app/windowstartup.h"

int main(int argc, char* argv[])
{
    return TarvikMain(argc, argv);
}
