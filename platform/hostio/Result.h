// What a host call gives back: its value, or what failed with the system's
// reason, so that the message the user reads can say both
// ("cannot create /run/session/screen: No space left on device").
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace HostIo {

class Error {
public:
    // `what` failed ("cannot open /x") for the reason errno `code` names.
    static Error FromErrno(std::string what, int code = errno) { return Error(std::move(what), code, ""); }
    // `what` failed for a reason of our own ("not a regular file").
    static Error Because(std::string what, std::string reason) { return Error(std::move(what), 0, std::move(reason)); }

    const std::string& What() const { return what; }
    // errno, or 0 when the reason is our own.
    int Code() const { return code; }
    std::string Reason() const { return code != 0 ? std::strerror(code) : reason; }
    std::string Message() const { return what + ": " + Reason(); }

private:
    Error(std::string what, int code, std::string reason) : what(std::move(what)), code(code), reason(std::move(reason)) {}

    std::string what;
    int code;
    std::string reason;
};

// The value of a call that gives none.
struct Done {};

template <typename T = Done>
class [[nodiscard]] Result {
public:
    Result()
        requires std::is_same_v<T, Done>
        : state(Done{}) {}
    Result(T value) : state(std::move(value)) {}
    Result(Error error) : state(std::move(error)) {}

    bool Ok() const { return std::holds_alternative<T>(state); }
    explicit operator bool() const { return Ok(); }
    T& Value() { return std::get<T>(state); }
    const T& Value() const { return std::get<T>(state); }
    const Error& Failure() const { return std::get<Error>(state); }

private:
    std::variant<T, Error> state;
};

}  // namespace HostIo
