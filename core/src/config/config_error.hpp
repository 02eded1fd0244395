#pragma once
// The error of loading and saving config.toml.

#include <string>
#include <variant>

#include "text/toml/error.hpp"
#include "util/io_error.hpp"

namespace tarnwick::config {

struct ConfigError {
    struct Io { kdbxmill::IoError error; };        // the system's text alone
    struct Parse { toml::Error error; };           // "config file: {}"
    struct Write { toml::WriteError error; };      // "config file: {}"

    std::variant<Io, Parse, Write> value;

    static ConfigError io(kdbxmill::IoError error) { return {Io{std::move(error)}}; }
    static ConfigError parse(toml::Error error) { return {Parse{std::move(error)}}; }
    static ConfigError write(toml::WriteError error) { return {Write{std::move(error)}}; }

    std::string message() const;
};

}  // namespace tarnwick::config
