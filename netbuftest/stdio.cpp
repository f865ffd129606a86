#include "netbuftest/stdio.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vornapi.h"

namespace {

// Where formatted text goes: up to `capacity` characters are stored, all of
// them are counted, so a bounded caller learns the full length.
class Output {
public:
    Output(char* buffer, size_t capacity) : buffer(buffer), capacity(capacity) {}

    void put(char c) {
        if (length < capacity) buffer[length] = c;
        length++;
    }
    void repeat(char c, size_t count) {
        size_t stored = room(count);
        // Short runs, the usual case, are cheaper than a library call.
        if (stored <= SHORT_RUN) {
            for (size_t i = 0; i < stored; i++) buffer[length + i] = c;
        } else {
            std::memset(buffer + length, c, stored);
        }
        length += count;
    }
    void write(const char* text, size_t count) {
        size_t stored = room(count);
        if (stored <= SHORT_RUN) {
            for (size_t i = 0; i < stored; i++) buffer[length + i] = text[i];
        } else {
            std::memcpy(buffer + length, text, stored);
        }
        length += count;
    }
    // Copies ordinary text up to the next "%" or the end; returns where it
    // stopped. The counters live in registers while the bytes are stored.
    const char* copyUntilPercent(const char* text) {
        char* out = buffer;
        size_t at = length;
        const size_t end = capacity;
        char c;
        while ((c = *text) != '\0' && c != '%') {
            if (at < end) out[at] = c;
            at++;
            text++;
        }
        length = at;
        return text;
    }
    // Ends the stored text with a NUL; the buffer holds capacity + 1 bytes.
    size_t finish() {
        buffer[length < capacity ? length : capacity] = '\0';
        return length;
    }

private:
    static const size_t SHORT_RUN = 16;
    // How many of `count` more characters still fit.
    size_t room(size_t count) const {
        if (length >= capacity) return 0;
        return count < capacity - length ? count : capacity - length;
    }

    char* buffer;
    size_t capacity;
    size_t length = 0;
};

struct FieldFormat {
    bool leftAlign = false;
    bool plus = false;
    bool space = false;
    bool zeroFill = false;
    int width = 0;
    int precision = 0;
};

// Widths and precisions stop growing here, so that no digit string overflows.
const int FIELD_LIMIT = 1000000000;

int addDigit(int value, char digit) { return value >= FIELD_LIMIT / 10 ? FIELD_LIMIT : value * 10 + (digit - '0'); }

const char LOWER_DIGITS[] = "0123456789abcdef";
const char UPPER_DIGITS[] = "0123456789ABCDEF";

// Writes the digits to the end of `out` (24 bytes); returns where they start.
// The base is a constant so that the divisions become multiplications.
template <unsigned Base, typename Word>
char* digitsOf(Word value, const char* alphabet, char* out) {
    char* first = out + 24;
    do {
        *--first = alphabet[value % Base];
        value /= Base;
    } while (value != 0);
    return first;
}

// Sign, padding and digits laid out as C does for "-", "0", "+" and " ",
// with the width counting the sign.
void putField(Output& output, const FieldFormat& field, char sign, const char* digits, size_t count) {
    size_t used = count + (sign != 0 ? 1 : 0);
    size_t padding = static_cast<size_t>(field.width) > used ? static_cast<size_t>(field.width) - used : 0;
    if (field.leftAlign) {
        if (sign != 0) output.put(sign);
        output.write(digits, count);
        output.repeat(' ', padding);
    } else if (field.zeroFill) {
        if (sign != 0) output.put(sign);
        output.repeat('0', padding);
        output.write(digits, count);
    } else {
        output.repeat(' ', padding);
        if (sign != 0) output.put(sign);
        output.write(digits, count);
    }
}

char positiveSign(const FieldFormat& field) { return field.plus ? '+' : field.space ? ' ' : 0; }

void putSigned(Output& output, const FieldFormat& field, int32_t value) {
    // Unsigned negation, so the most negative value has a magnitude too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[24];
    char* first = digitsOf<10>(magnitude, LOWER_DIGITS, digits);
    putField(output, field, value < 0 ? '-' : positiveSign(field), first, static_cast<size_t>(digits + 24 - first));
}

template <unsigned Base>
void putUnsigned(Output& output, const FieldFormat& field, uint32_t value, const char* alphabet) {
    char digits[24];
    char* first = digitsOf<Base>(value, alphabet, digits);
    putField(output, field, positiveSign(field), first, static_cast<size_t>(digits + 24 - first));
}

// Truncation toward zero into 32 bits; values outside the range stick to
// its ends and NaN gives 0, instead of an undefined conversion.
int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(value);
}

// Past this many fraction digits a double carries no information; the rest
// print as zeros.
const int EXACT_FRACTION_DIGITS = 18;

void putFixed(Output& output, const FieldFormat& field, double value) {
    int32_t whole = truncateToInt32(value);
    if (field.precision == 0) {
        putSigned(output, field, whole);
        return;
    }
    double fraction = std::isfinite(value) ? value - std::trunc(value) : 0.0;
    int exactDigits = field.precision < EXACT_FRACTION_DIGITS ? field.precision : EXACT_FRACTION_DIGITS;
    uint64_t scale = 1;
    for (int i = 0; i < exactDigits; i++) scale *= 10;
    double scaled = std::trunc(fraction * static_cast<double>(scale));
    bool negativeFraction = scaled < 0;
    uint64_t magnitude = static_cast<uint64_t>(std::fabs(scaled));
    // A fraction just below 1 may round up to the scale itself.
    if (magnitude >= scale) magnitude = scale - 1;

    if (whole != 0) {
        FieldFormat wholeField = field;
        wholeField.width = field.width > field.precision + 1 ? field.width - field.precision - 1 : 0;
        putSigned(output, wholeField, whole);
    } else {
        if (negativeFraction) output.put('-');
        output.put('0');
    }
    output.put('.');
    char digits[24];
    char* first = digitsOf<10>(magnitude, LOWER_DIGITS, digits);
    size_t count = static_cast<size_t>(digits + 24 - first);
    output.repeat('0', static_cast<size_t>(exactDigits) - count);
    output.write(first, count);
    output.repeat('0', static_cast<size_t>(field.precision - exactDigits));
}

void putConversion(Output& output, const FieldFormat& field, char letter, va_list& arguments) {
    switch (letter) {
    case 'd':
    case 'i':
        putSigned(output, field, va_arg(arguments, int32_t));
        break;
    case 'u':
        putUnsigned<10>(output, field, va_arg(arguments, uint32_t), LOWER_DIGITS);
        break;
    case 'o':
        putUnsigned<8>(output, field, va_arg(arguments, uint32_t), LOWER_DIGITS);
        break;
    case 'x':
        putUnsigned<16>(output, field, va_arg(arguments, uint32_t), LOWER_DIGITS);
        break;
    case 'X':
        putUnsigned<16>(output, field, va_arg(arguments, uint32_t), UPPER_DIGITS);
        break;
    case 'c':
        output.put(static_cast<char>(va_arg(arguments, int)));
        break;
    case 's': {
        const char* text = va_arg(arguments, const char*);
        if (text == nullptr) text = "(null)";
        output.write(text, std::strlen(text));
        break;
    }
    case 'f':
        putFixed(output, field, va_arg(arguments, double));
        break;
    }
}

// Reads one conversion after its "%"; returns where the format goes on,
// or null when the format ended inside it.
const char* formatConversion(Output& output, const char* format, va_list& arguments) {
    FieldFormat field;
    bool inPrecision = false;
    bool widthDigitSeen = false;
    for (;; format++) {
        char c = *format;
        if (c == '\0') return nullptr;
        if (c == '%') {
            output.put('%');
            return format + 1;
        }
        switch (c) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'c':
        case 's':
        case 'f':
            putConversion(output, field, c, arguments);
            return format + 1;
        case ' ':
            field.space = true;
            break;
        case '+':
            field.plus = true;
            break;
        case '-':
            field.leftAlign = true;
            break;
        case '.':
            inPrecision = true;
            break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            if (c == '0' && !inPrecision && !widthDigitSeen) {
                field.zeroFill = true;
            } else if (inPrecision) {
                field.precision = addDigit(field.precision, c);
            } else {
                field.width = addDigit(field.width, c);
                widthDigitSeen = true;
            }
            break;
        }
        // Anything else (length modifiers, "#", "*", unknown letters) is skipped.
    }
}

size_t formatInto(Output& output, const char* format, va_list arguments) {
    va_list remaining;
    va_copy(remaining, arguments);
    while (format != nullptr && *format != '\0') {
        if (*format != '%') {
            format = output.copyUntilPercent(format);
        } else {
            format = formatConversion(output, format + 1, remaining);
        }
    }
    va_end(remaining);
    return output.finish();
}

int lengthAsInt(size_t length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

}  // namespace

int vsformat(char* buffer, const char* format, va_list arguments) {
    if (buffer == nullptr) return 0;
    Output output(buffer, SIZE_MAX - 1);
    return lengthAsInt(formatInto(output, format, arguments));
}

int vsnformat(char* buffer, size_t size, const char* format, va_list arguments) {
    if (buffer == nullptr) return 0;
    Output output(buffer, size);
    size_t len = formatInto(output, format, arguments);
    if (!(len <= size)) {
        std::printf("ASSERT failure %s:%d: %s\n", "stdio", 526, "len <= size");
        std::exit(1);
    }
    return lengthAsInt(len);
}

void logprintf(const char* format, ...) {
    char text[LOGPRINTF_LIMIT + 1];
    va_list arguments;
    va_start(arguments, format);
    Output output(text, LOGPRINTF_LIMIT);
    size_t length = formatInto(output, format, arguments);
    va_end(arguments);
    if (length > static_cast<size_t>(LOGPRINTF_LIMIT)) syscall_print("logprintf:overflow");
    syscall_print(text);
}
