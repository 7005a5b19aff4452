// Multi-user access: the three lock words of the lock slot (update word, waiting word,
// exclusive word) serialise the updates of the processes that share a file.
#pragma once

#include "tovlib/tov_library.hpp"

// lock true takes the file's update lock (and with flush reads the permanent section again);
// lock false releases it (with flush first writing out the buffers and committing the file).
void ZMULTU(Ifltab& ifltab, bool lock, bool flush);
// In the lazy shared mode, gives the file up when another process is waiting for it.
void CHECK_OTHER_USERS(Ifltab& ifltab);
