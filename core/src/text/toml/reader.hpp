#pragma once
// The TOML 1.0 reader: the whole grammar, with the rules on defining tables once, and errors that
// point at the line and column of the fault.

#include <string>
#include <string_view>

#include "text/toml/error.hpp"
#include "text/toml/value.hpp"
#include "util/result.hpp"

namespace tarnwick::toml {

// A read document: the root table and the text its spans point into, so that a later reading of
// the values into records can still show where a fault lies.
struct Document {
    Table root;
    std::string source;

    Error error_at(Span span, std::string reason) const
    {
        return Error::at(source, span, std::move(reason));
    }
};

kdbxmill::Result<Document, Error> parse(std::string_view text);

}  // namespace tarnwick::toml
