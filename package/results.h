// The results that the modules' operations give, by the system's conventions: 0 for success;
// parsers and checks 1; update procedures and message senders 3; list look-ups 12 and 13; file
// operations 22, 23 and 24; the data folder that cannot be made 26; package extraction 29; a
// package whose signature is refused 30; a data folder that another program held past the
// load's bound 31. (The
// helpers' 28 is the platform's, platform/helpers.h.) Callers mostly test only for non-zero.
#pragma once

constexpr int RESULT_OK = 0;
constexpr int RESULT_REJECTED = 1;    // a parser or check refused its input
constexpr int RESULT_FAILED = 3;      // an update procedure or a message sender failed
constexpr int RESULT_NO_RECORD = 12;  // a list has no record at that position
constexpr int RESULT_NO_LIST = 13;    // the list does not exist
constexpr int RESULT_READ_FAILED = 22;
constexpr int RESULT_WRITE_FAILED = 23;
constexpr int RESULT_OPEN_FAILED = 24;
constexpr int RESULT_FOLDER_NOT_MADE = 26;
constexpr int RESULT_NOT_EXTRACTED = 29;
constexpr int RESULT_SIGNATURE_REFUSED = 30;
constexpr int RESULT_FOLDER_BUSY = 31;
