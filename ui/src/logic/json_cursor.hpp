#pragma once
// JSON text read one token at a time: Json::parse builds its tree of values with it, and the long
// replies (an entry list of ten thousand rows) are read with it straight into compact records. A
// failure is kept as "what at offset N".
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::ui {

class JsonCursor {
public:
    explicit JsonCursor(std::string_view text) : text_(text) {}

    // The next character after white space, not taken; '\0' at the end of the text.
    char peek();
    // Takes the next character after white space when it is `c`.
    bool take(char c);
    bool at_end() { return peek() == '\0' && pos_ >= text_.size(); }

    // A string (the cursor before its quote): its text, escapes decoded, appended to `out`.
    bool string(std::string& out);
    // A string as it stands in the text when it holds no escape (a member's key, as a rule), else
    // decoded into `scratch`, which `out` then shows.
    bool string_view(std::string_view& out, std::string& scratch);
    bool number(double& out);
    // One of true, false and null, as its word.
    bool literal(std::string_view word);
    // Passes over one value of any kind, nested no deeper than `depth_left`.
    bool skip(int depth_left);

    // Records the first failure; answers false, for `return cursor.fail(...)`.
    bool fail(std::string_view what);
    const std::string& error() const { return error_; }
    std::size_t offset() const { return pos_; }

private:
    bool hex4(unsigned& out);
    bool escape(std::string& out);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

} // namespace tarnwick::ui
