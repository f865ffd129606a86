// What the test and its fake server agree on.
#pragma once

#include <cstdint>

// The text of the fake server's only receive buffer.
const char FAKE_SERVER_TEXT[] = "buffer of the fake server";
// Headers the test sends the fake server: reply now, stop.
const uint32_t FAKE_SERVER_GO = 0x6F67;
const uint32_t FAKE_SERVER_STOP = 0x7374;
