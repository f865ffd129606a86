/*
 * Turns typed key names into key codes and tells whether a code has a name. keyCodeOf tries the
 * table, then single characters, then the keypad form; hasKeyName accepts the codes those three
 * steps can give. A new name therefore has to be reflected in both, and in the text of
 * keyNamesHelp.
 */
#include "KeyNames.h"

#include <strings.h>

#include "KeyCodes.h"

namespace {

struct NamedKey {
    const char* name;
    uint32_t code;
};

using namespace System::Vorn::Forms;

// Two names may share a code, as Enter and Return do.
const NamedKey NAMED_KEYS[] = {
    {"Backspace", Keys::Back}, {"Tab", Keys::Tab}, {"Enter", Keys::Enter}, {"Return", Keys::Enter},
    {"Esc", Keys::Escape}, {"Escape", Keys::Escape}, {"Space", Keys::Space}, {"PageUp", Keys::PageUp},
    {"PageDown", Keys::PageDown}, {"End", Keys::End}, {"Home", Keys::Home}, {"Left", Keys::Left},
    {"Up", Keys::Up}, {"Right", Keys::Right}, {"Down", Keys::Down},
};

}  // namespace

bool keyCodeOf(const std::string& name, uint32_t* code) {
    for (const NamedKey& key : NAMED_KEYS) {
        if (strcasecmp(name.c_str(), key.name) == 0) {
            *code = key.code;
            return true;
        }
    }
    // A letter's code is its capital in ASCII and a digit's is its own character: "q" and "Q" both
    // give 81, "7" gives 55.
    if (name.size() == 1) {
        char c = name[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            *code = static_cast<uint32_t>(c);
            return true;
        }
    }
    // The keypad's digits.
    if (name.size() == 3 && strncasecmp(name.c_str(), "KP", 2) == 0 && name[2] >= '0' && name[2] <= '9') {
        *code = Keys::NumPad0 + static_cast<uint32_t>(name[2] - '0');
        return true;
    }
    // The caller's code is left untouched here.
    return false;
}

bool hasKeyName(uint32_t code) {
    for (const NamedKey& key : NAMED_KEYS) {
        if (key.code == code) return true;
    }
    return (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ||
           (code >= Keys::NumPad0 && code <= Keys::NumPad9);
}

const char* keyNamesHelp() {
    return "Enter, Backspace, Esc, Tab, Space, PageUp, PageDown, End, Home, Left, Up, Right, Down,\n"
           "KP0..KP9 (keypad), a letter A..Z or a digit 0..9; case does not matter";
}
