#pragma once
// The configuration as the front-end receives it: keys in the wire order, optional entry fields
// left out when unset.

#include <vector>

#include "config/config.hpp"
#include "json/json_writer.hpp"

namespace tarnwick::app {

void write_settings(JsonWriter& out, const config::Settings& settings);
void write_database_entry(JsonWriter& out, const config::DatabaseEntry& entry);
void write_database_list(JsonWriter& out, const std::vector<config::DatabaseEntry>& list);
void write_config(JsonWriter& out, const config::Config& config);

}  // namespace tarnwick::app
