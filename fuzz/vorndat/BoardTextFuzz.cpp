// Board text read into the viewer's forms from arbitrary bytes: every line
// keeps its line end and its field separators, and reading the result again
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BoardText.h"

namespace {

// Per line, the number of "<>" and the byte that ends it.
std::vector<std::string> LineShapes(const std::string& text) {
    std::vector<std::string> shapes(1);
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' || text[i] == '\r') {
            shapes.back() += text[i];
            shapes.emplace_back();
        } else if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '>') {
            shapes.back() += '|';
            i++;
        }
    }
    return shapes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string viewer = ViewerThreadText(text);
    if (LineShapes(viewer) != LineShapes(text)) std::abort();
    if (ViewerThreadText(viewer) != viewer) std::abort();
    return 0;
}
