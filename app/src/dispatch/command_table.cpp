/*
 * Indexes the rows by name once at construction; the map points into the caller's rows, so they
 * must also stay in place.
 */
#include "dispatch/command_table.hpp"

namespace tarnwick::app {

CommandTable::CommandTable(std::span<const CommandRow> rows) : rows_(rows)
{
    for (const CommandRow& command_row : rows_)
        by_name_.emplace(command_row.name, &command_row);
}

const CommandRow* CommandTable::find(std::string_view name) const
{
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
}

}  // namespace tarnwick::app
