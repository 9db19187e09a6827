// What a reader of outside input gives back: the value it read and checked,
// or one line that says what is wrong with the input. The host's readers
// (command line, match scripts, recorded matches, the configuration, the
// plugin module) and the relay's all answer in this one shape.
//
//   common::Checked<MatchScript> script = parseMatchScript(text);
//   if (!script) return fail(script.error());
//   play(*script);
//
// A reader returns its value, or `common::Failure{"why"}`. A warning that
// leaves the value usable (a configuration entry left out) is part of the
// value, not a failure.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace common {

struct Failure {
    std::string error;
    // The part of the input the error is about, for readers whose callers
    // name it back (a JSON field, such as "messages[0].role"); often empty.
    std::string where = {};
};

template <class T>
class Checked {
public:
    Checked(T value) : value_(std::move(value)) {}
    Checked(Failure failure) : error_(std::move(failure.error)), where_(std::move(failure.where)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    // Empty when the value is there.
    const std::string& error() const { return error_; }
    const std::string& where() const { return where_; }

private:
    std::optional<T> value_;
    std::string error_;
    std::string where_;
};

// A step that gives no value: success, or what went wrong.
using Done = Checked<std::monostate>;
inline Done done() { return std::monostate{}; }

}  // namespace common
