// Between `vorn key` and a running `vorn screen`: the screen sends the key
// as the keyboard server, then answers.
#pragma once

#include <cstdint>

const uint32_t MSG_SCREEN_SEND_KEY = 0x7E01;  // arg1 key code, arg2 bit 0: pressed
const uint32_t MSG_SCREEN_KEY_SENT = 0x7E02;  // arg1 how many programs it reached
// The request came from another executable than the screen's own.
const uint32_t MSG_SCREEN_KEY_REFUSED = 0x7E03;
