#pragma once
// A table of commands by exact name: the dispatcher's lookup over the rows it is handed. The
// program's own rows live with the commands (commands/command_table.hpp); the entry point, the
// tests and the fuzz target hand that table to the dispatcher.

#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dispatch/command.hpp"

namespace tarnwick::app {

class CommandTable {
public:
    // The rows must outlive the table; two rows of one name keep the first.
    explicit CommandTable(std::span<const CommandRow> rows);

    std::span<const CommandRow> rows() const { return rows_; }
    // The command with exactly that name (bytes, whole length, case counts), or none.
    const CommandRow* find(std::string_view name) const;

private:
    std::span<const CommandRow> rows_;
    std::unordered_map<std::string_view, const CommandRow*> by_name_;
};

}  // namespace tarnwick::app
