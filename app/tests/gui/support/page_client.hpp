#pragma once
// The test's side of the page driver built into `tarnwick_driven`: scripts dropped into the
// driver's folder run in a window's page, and their values come back as JSON.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::app::testing {

class PageClient {
public:
    // The folder the program reads as TARNWICK_PAGE_DRIVER_DIR.
    explicit PageClient(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Runs the script's body (a function body, with the helpers below in scope) in the window's
    // page and answers its value, or none when the driver gave no answer in time or the script
    // failed (its failure is then in last_error()). The helpers: $(s) a query; fill(s, v) fills a
    // field as typing does; click(s, piece) clicks the first match whose text holds the piece once
    // it is enabled (a disabled button takes no click, as a user's); text(s) the first match's
    // text; or false when nothing matches.
    std::optional<nlohmann::json> run(std::string_view body,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                      std::string_view window = "main");

    // Runs the script until it answers the value; after the timeout a failure with what the
    // page last answered and shows, and false.
    bool shows(std::string_view body, const nlohmann::json& expected,
               std::chrono::milliseconds timeout = std::chrono::seconds(20), std::string_view window = "main");

    // The next file chooser the program shows is answered with the path (a cancel without one);
    // answers the name to wait for.
    std::string answer_next_file_chooser(const std::optional<std::filesystem::path>& path);
    // The chooser's filter names once it was answered, or none after the timeout.
    std::optional<nlohmann::json> file_chooser_answered(const std::string& name,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Chooses the menu bar's item with the label as a click on it does, once it is enabled; false
    // when it is not there, or still disabled after the timeout.
    bool choose_menu_item(std::string_view label, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    const std::string& last_error() const { return last_error_; }

private:
    // The value in "<name>.out" once the driver wrote it, or none after the timeout.
    std::optional<nlohmann::json> answer_of(const std::string& name, std::chrono::milliseconds timeout);

    std::filesystem::path folder_;
    int scripts_run_ = 0;
    std::string last_error_;
};

// A quoted JavaScript text of the value, for pasting into a script.
std::string js(std::string_view value);

}  // namespace tarnwick::app::testing
