/*
 * Passes requests to the program under test as files in a shared folder and polls for the answers.
 * Each request takes a new number from one counter, is written under a .partial name and then
 * renamed to the extension for its kind: .js for a script, .pick for a file chooser, .menu for a
 * menu item. The answer is the .out file of the same name, a status line followed by JSON. shows()
 * and choose_menu_item() repeat with new requests until one succeeds or time runs out.
 */
#include "support/page_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace tarnwick::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Assigning a value from script fires no event, so fill sends a bubbling input event itself. click
// settles on the first match and answers false if that one is disabled, without trying later
// matches.
constexpr std::string_view script_prelude = R"JS(
const $ = (s) => document.querySelector(s);
const fill = (s, v) => { const e = $(s); if (!e) return false; e.focus(); e.value = v;
  e.dispatchEvent(new Event('input', { bubbles: true })); return true; };
const click = (s, piece) => { const e = [...document.querySelectorAll(s)].find((x) => piece === undefined ||
  x.textContent.includes(piece)); if (!e || e.disabled) return false; e.click(); return true; };
const text = (s) => { const e = $(s); return e ? e.textContent : null; };
)JS";

}  // namespace

std::optional<nlohmann::json> PageClient::run(std::string_view body, std::chrono::milliseconds timeout,
                                              std::string_view window)
{
    // The third request is "s3" for the main window and "s3@prompt-3" for a window labelled
    // prompt-3.
    std::string name = "s" + std::to_string(++scripts_run_);
    if (window != "main")
        name += "@" + std::string(window);
    const fs::path partial = folder_ / (name + ".partial");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // rename. The newline after the body keeps a trailing line comment in it from swallowing the
    // closing brace.
    std::ofstream(partial) << "(() => {" << script_prelude << body << "\n})()";
    fs::rename(partial, folder_ / (name + ".js"));
    const fs::path out = folder_ / (name + ".out");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(out)) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Not run later, when the test has gone on to other things.
            std::error_code ignored;
            fs::remove(folder_ / (name + ".js"), ignored);
            last_error_ = "no answer in time";
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::ifstream in(out);
    std::string status;
    std::getline(in, status);
    std::stringstream rest;
    rest << in.rdbuf();
    if (status != "ok") {
        last_error_ = rest.str();
        return std::nullopt;
    }
    // Parsing does not throw: malformed JSON gives a discarded value, not an empty optional.
    return nlohmann::json::parse(rest.str(), nullptr, false);
}

bool PageClient::shows(std::string_view body, const nlohmann::json& expected, std::chrono::milliseconds timeout,
                       std::string_view window)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<nlohmann::json> seen;
    while (std::chrono::steady_clock::now() < deadline) {
        // Every attempt runs the body again, so its side effects, such as clicks, can repeat. An
        // attempt begun just before the deadline may still take its own ten seconds.
        seen = run(body, 10s, window);
        if (seen == expected)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    // Kept now because the diagnostic run below may overwrite last_error_.
    const std::string error = last_error_;
    const auto shown = run("return document.body.innerText.slice(0, 1200);", 10s, window);
    ADD_FAILURE() << "the page answered " << (seen ? seen->dump() : "nothing (" + error + ")") << " to " << body
                  << ", not " << expected.dump() << "; it shows " << (shown ? shown->dump() : "nothing");
    return false;
}

// Returns at once, without waiting for a chooser; the name returned is what
// file_chooser_answered() takes.
std::string PageClient::answer_next_file_chooser(const std::optional<fs::path>& path)
{
    const std::string name = "chooser" + std::to_string(++scripts_run_);
    const fs::path partial = folder_ / (name + ".partial");
    std::ofstream(partial) << (path ? path->string() : std::string());
    fs::rename(partial, folder_ / (name + ".pick"));
    return name;
}

std::optional<nlohmann::json> PageClient::file_chooser_answered(const std::string& name,
                                                                std::chrono::milliseconds timeout)
{
    return answer_of(name, timeout);
}

std::optional<nlohmann::json> PageClient::answer_of(const std::string& name, std::chrono::milliseconds timeout)
{
    const fs::path out = folder_ / (name + ".out");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(out)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    std::ifstream in(out);
    std::string status;
    std::getline(in, status);
    std::stringstream rest;
    rest << in.rdbuf();
    return nlohmann::json::parse(rest.str(), nullptr, false);
}

bool PageClient::choose_menu_item(std::string_view label, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // A new name for each attempt keeps an earlier attempt's answer from being read as this
        // one's.
        const std::string name = "menu" + std::to_string(++scripts_run_);
        const fs::path partial = folder_ / (name + ".partial");
        std::ofstream(partial) << label;
        fs::rename(partial, folder_ / (name + ".menu"));
        if (answer_of(name, 10s) == nlohmann::json(true))
            return true;
        std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the menu bar's item " << label << " was not there or stayed disabled";
    return false;
}

std::string js(std::string_view value)
{
    // dump() adds the quotes and escapes, so a"b becomes "a\"b". It throws on text that is not
    // valid UTF-8.
    return nlohmann::json(std::string(value)).dump();
}

}  // namespace tarnwick::app::testing
