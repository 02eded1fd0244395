#pragma once
// The one checker of the model's invariants, shared by every suite that builds or changes a
// Database: tree shape, record keys, attachment users and custom-icon users.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/types/database.hpp"
#include "support/model_printers.hpp"

namespace kdbxmill {

struct ModelCheckOptions {
    // Loading a file keeps attachments that nothing names; the editing operations never leave one.
    bool allow_unused_attachments = true;
    // Groups and current entry versions are exactly the users of the custom icons they show.
    // History users are not checked: a history push keeps their earlier indexes. The merge copies
    // source icon records whole and may need this off.
    bool check_icon_users = true;
};

// Every broken invariant, one line each; empty for a consistent database.
std::vector<std::string> model_invariant_violations(const Database& db, const ModelCheckOptions& options = {});

// For EXPECT_TRUE / ASSERT_TRUE: fails listing every violation.
::testing::AssertionResult model_invariants_hold(const Database& db, const ModelCheckOptions& options = {});

}  // namespace kdbxmill
