// The shell's page road under Xvfb: the scheme serves the page with its policy, the bridge
// carries calls with this run's key to the handler and replies back, and refuses every other
// caller; events reach listening pages; links that open new pages go to the desktop.

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <thread>

#include "shell/gtk/asset_source.hpp"
#include "shell/gtk/gl_probe.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/script_jit.hpp"
#include "support/gui_session.hpp"
#include "support/memory_scan.hpp"
#include "support/test_assets.hpp"
#include "system/child_environment.hpp"
#include "ui_assets.hpp"

namespace tarnwick::app::gtk {
namespace {

using testing::pump_until;

std::string escaped(const std::string& text)
{
    gchar* raw = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string result = raw;
    g_free(raw);
    return result;
}

// Asks a page that failed to report what it has, for the failure message. It uses typeof, which
// gives "undefined" for a name that does not exist where reading the name would throw. An empty
// answer means that the page did not reply within five seconds.
std::string probe(WebKitWebView* view)
{
    std::string answer;
    bool done = false;
    struct Wait { std::string* answer; bool* done; } wait{&answer, &done};
    webkit_web_view_evaluate_javascript(
        view, "JSON.stringify([typeof window.__TARNWICK__, typeof window.webkit, typeof scenario, String(window.inline_ran)])",
        -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                gchar* text = jsc_value_to_string(value);
                *w->answer = text;
                g_free(text);
            } else {
                *w->answer = error->message;
            }
            *w->done = true;
        },
        &wait);
    // The answer comes through the main loop, so the loop has to run while this waits. Blocking
    // instead would keep the callback from being called.
    testing::pump_until([&] { return done; }, std::chrono::seconds(5));
    return answer;
}

// One call of the command `report`. The window's label is what tells the pages apart, since all of
// them report into one list.
struct Report {
    std::string window;
    nlohmann::json args;
};

// The link fills the window, so a click nearly anywhere lands on it, with the text field above it
// in the top left corner. The order of the scripts matters: first.js installs the listener for
// policy violations before the inline script is refused, or that refusal would go unrecorded.
constexpr std::string_view page_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge page</title></head>
<body><a id="link" href="https://example.org/elsewhere" target="_blank"
 style="display:block;position:fixed;left:0;top:0;width:100%;height:100%">a link</a>
<input id="field" type="text" value="some text" style="position:fixed;left:10px;top:10px">
<script src="/first.js"></script>
<script>window.inline_ran = true;</script>
<script src="/test.js"></script></body></html>
)";

// The page picks a scenario by the query parameter `s` and tells the test what it saw through
// `report`. `bridge` is the road a page is meant to use, while `raw` posts to the message handler
// directly and so skips the sealing. `caught` turns either outcome of a promise into data,
// {resolved: ...} or {rejected: text}, so that a refusal can be reported like a value. The search
// for globals named after a key leaves out names starting with "on", as event properties such as
// onkeydown contain "key" too.
constexpr std::string_view page_script = R"JS(
const bridge = window.__TARNWICK__;
const scenario = new URLSearchParams(location.search).get('s');
const report = (args) => bridge.invoke('report', args);
const raw = window.webkit.messageHandlers.tarnwick;
const caught = (promise) => promise.then((v) => ({ resolved: v }), (e) => ({ rejected: e && e.message !== undefined ? e.message : e }));
async function run() {
  if (scenario === 'echo') {
    const reply = await bridge.invoke('echo', { n: 41, text: 'ä' });
    const later = await bridge.invoke('later', {});
    // The text road: the arguments' text reaches the handler and its reply the page as they are.
    const text_reply = await bridge.invokeText('echo', '{"rows": [1, 2],  "text": "ä"}');
    const text_refused = await caught(bridge.invokeText('echo', { rows: [] }));
    const text_failure = await caught(bridge.invokeText('fails', '{}'));
    report({ reply, later, text_reply, text_refused, text_failure, inline_ran: window.inline_ran === true, key_global: Object.keys(window).filter((k) => /key/i.test(k) && !k.startsWith('on')), violations: window.violations });
  } else if (scenario === 'failures') {
    report({
      fails: await caught(bridge.invoke('fails', {})),
      unknown: await caught(bridge.invoke('no_such_command', {})),
      unanswered: await caught(bridge.invoke('dropped', {})),
    });
  } else if (scenario === 'keys') {
    const cases = {
      wrong: await caught(raw.postMessage(['0000000000000000000a', 'echo', '{}'])),
      missing: await caught(raw.postMessage([null, 'echo', '{}'])),
      not_array: await caught(raw.postMessage('echo')),
      short_key: await caught(raw.postMessage(['x', 'echo', '{}'])),
    };
    report(cases);
  } else if (scenario === 'unsealed') {
    const key = new URLSearchParams(location.search).get('k');
    // The page's session is made by then.
    const first = await bridge.invoke('echo', { n: 1 });
    const unopenable = new Uint8Array(40);
    unopenable[0] = 1;
    report({
      first,
      subtle: typeof crypto.subtle,
      secure: window.isSecureContext,
      plain: await caught(raw.postMessage([key, 'report', '{"plain": true}'])),
      garbled: await caught(raw.postMessage([key, 'report', btoa(String.fromCharCode(...unopenable))])),
      short: await caught(raw.postMessage([key, 'report', 'AAAA'])),
      bad_handshake: await caught(raw.postMessage([key, 'bridge|handshake', 'AAAA'])),
      after: await bridge.invoke('echo', { still: 'sealed' }),
    });
  } else if (scenario === 'navigate') {
    const target = new URLSearchParams(location.search).get('to');
    setTimeout(() => report({ still_here: location.href }), 1500);
    location.href = target;
  } else if (scenario === 'frame') {
    const target = new URLSearchParams(location.search).get('to');
    const frame = document.createElement('iframe');
    frame.src = target;
    document.body.appendChild(frame);
    setTimeout(() => report({ framed: true }), 1500);
  } else if (scenario === 'event') {
    await bridge.listen('ping', (e) => report({ event: e.event, payload: e.payload }));
    report({ listening: true });
  } else if (scenario === 'idle') {
    // The engine drops the JavaScript context it reads replies with after ten idle seconds and
    // makes a new one for the next: calls on either side of that, and a reply that arrives after it.
    const first = await bridge.invoke('echo', { n: 1 });
    // Enough replies, and large enough, that the engine collects garbage among them.
    const filler = 'x'.repeat(50000);
    let echoed = 0;
    for (let i = 0; i < 50; i++)
      echoed += (await bridge.invoke('echo', { i, filler })).i === i ? 1 : 0;
    await new Promise((done) => setTimeout(done, 11000));
    const second = await bridge.invoke('echo', { n: 2 });
    const slow = await bridge.invoke('slow', {});
    report({ first, echoed, second, slow });
  } else if (scenario === 'link') {
    report({ ready: true });
  } else if (scenario === 'keys-focus') {
    document.getElementById('link').remove();
    const field = document.getElementById('field');
    field.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key !== 'Control') report({ field_key: e.key }); });
    field.focus();
    setTimeout(() => report({ focused: document.activeElement === field }), 300);
  }
}
run();
)JS";

// One shell and one GUI session serve the whole suite, and the lists below are never cleared
// between tests. A test therefore opens windows under labels of its own, and compares counts of
// reports with the count it started from.
class BridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A setting of the desktop's own, which stays hidden from GDK only while the shell starts;
        // hidden as the program does, before any thread of the suite runs.
        g_setenv("GDK_GL", "legacy", TRUE);
        // Removed first, so that the value a later test finds was set during this run and not
        // taken over from the desktop.
        g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
        hide_gl_driver();
        withhold_optimising_jit();
        session = new testing::GuiSession();
        ShellHooks hooks;
        // The application's own scheme may always be loaded. Any other address is let through only
        // while a test sets guard_open_to_http.
        hooks.allow_navigation = [](std::string_view uri) {
            return uri.starts_with("tarnwick:") || guard_open_to_http;
        };
        // Stands in for the command dispatcher: one branch for each way a call can end. Returning
        // true means the command is known, whether or not it has been answered yet, and false
        // gives the page "Command ... not found".
        hooks.invoke = [](CommandCall call, CommandReply& reply) {
            if (call.name == "echo") {
                // The text is copied, as `call` and the view into it end with this function.
                reply.resolve(std::string(call.args.view()));
            } else if (call.name == "later") {
                // The reply moves into the thread, which becomes its only holder. The lambda has
                // to be mutable, because resolve() is called on its own copy.
                answering.emplace_back([reply = std::move(reply)]() mutable {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    reply.resolve(std::string("\"from another thread\""));
                });
            } else if (call.name == "slow") {
                answering.emplace_back([reply = std::move(reply)]() mutable {
                    // Longer than the ten idle seconds after which the engine drops its JavaScript
                    // context, so the answer arrives when that context is gone.
                    std::this_thread::sleep_for(std::chrono::seconds(11));
                    reply.resolve(std::string("\"after the engine's idle time\""));
                });
            } else if (call.name == "fails") {
                reply.reject("it failed");
            } else if (call.name == "dropped") {
                // The moved reply is destroyed at the end of this branch. That is what rejects the
                // call with "the command ended without an answer".
                CommandReply taken = std::move(reply);  // and dropped unanswered
            } else if (call.name == "report") {
                // Recorded before the reply is resolved, so a page that goes on after its report
                // finds it already counted.
                reports.push_back({call.window, nlohmann::json::parse(call.args.view())});
                reply.resolve(std::string("null"));
            } else {
                return false;
            }
            return true;
        };
        hooks.open_link = [](std::string_view uri) { links.emplace_back(uri); };
        hooks.on_menu_event = [](std::string_view id) { menu_events.emplace_back(id); };
        auto assets = testing::test_assets({
            {"/index.html", {"text/html", std::string(page_html), true}},
            {"/test.js", {"text/javascript", std::string(page_script)}},
            {"/first.js", {"text/javascript", "window.violations = []; document.addEventListener("
                                              "'securitypolicyviolation', (e) => window.violations.push("
                                              "{ directive: e.effectiveDirective, policy: e.originalPolicy }));"}},
        });
        shell = new GtkShell("org.tarnwick.BridgeTest", std::move(assets), std::move(hooks),
                             WindowOptions{.label = "main", .title = "main", .visible = false});
        ASSERT_TRUE(shell->start().has_value());
        // Two accelerators for the keyboard test: Ctrl+C, which a text field uses itself, and
        // Ctrl+E, which has to reach the menu.
        ASSERT_TRUE(shell
                        ->set_menu_bar({{"Edit",
                                         {{"menu:copy-username", "Copy Username", "<Primary>c", true},
                                          {"menu:edit-item", "Edit Item", "<Primary>e", true}}}})
                        .has_value());
    }

    static void TearDownTestSuite()
    {
        // A page renewed by a later test asks its scenario's calls again: their answers reach
        // the shell before it goes.
        for (std::thread& thread : answering)
            thread.join();
        // The shell goes before the session, whose display its windows are on.
        delete shell;
        delete session;
    }

    // Opens a window on a scenario and waits for its first report.
    std::optional<nlohmann::json> open(const std::string& label, const std::string& query)
    {
        // The query chooses the scenario, as in "index.html?s=echo". Labels must not be used
        // twice: the wait below takes the first report under the label, which would be the earlier
        // window's.
        WindowOptions options{.label = label, .page = "index.html?" + query, .title = label, .width = 600, .height = 400};
        EXPECT_TRUE(shell->create_window(options).has_value());
        return wait_report(label);
    }

    // `count` is the total under this label since the suite began, not a number of new reports.
    // The result is the report at that place counted from one, even if more have come:
    // wait_report("ev2", 2) gives the second.
    std::optional<nlohmann::json> wait_report(const std::string& label, std::size_t count = 1,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        // Gathered anew on each look, as the invoke hook adds to `reports` while pump_until runs
        // the main loop.
        auto of_label = [&] {
            std::vector<nlohmann::json> found;
            for (const Report& report : reports)
                if (report.window == label)
                    found.push_back(report.args);
            return found;
        };
        if (!pump_until([&] { return of_label().size() >= count; }, timeout)) {
            // Says where the page got to, as a missing report alone does not tell a page that
            // never loaded from a script that stopped. The `?:` puts an empty text for a null
            // pointer, which must not be streamed.
            if (WebKitWebView* view = testing::web_view_of(shell->native_window(label)))
                ADD_FAILURE() << "no report from " << label << " at " << (webkit_web_view_get_uri(view) ?: "")
                              << ", titled " << (webkit_web_view_get_title(view) ?: "") << ": " << probe(view);
            return std::nullopt;
        }
        return of_label()[count - 1];
    }

    inline static testing::GuiSession* session = nullptr;
    inline static GtkShell* shell = nullptr;
    // The threads answering calls later; the hook runs on the main thread, as the suite does.
    inline static std::vector<std::thread> answering;
    inline static std::vector<Report> reports;
    inline static std::vector<std::string> links;
    inline static std::vector<std::string> menu_events;
    // False except during the one test that needs a page from an HTTP server. The test of refused
    // navigations relies on it being false.
    inline static bool guard_open_to_http = false;
};

// The page's files as the program serves them: the first load's files are decompressed ahead and
// handed to their first requests (the loader and the module twice, as WebKit asks for a preloaded
// file again), and every request, early or late, gets the whole file.
TEST(EmbeddedPage, EveryRequestOfAFileGetsItWhole)
{
    const std::unique_ptr<AssetSource> assets = embedded_page_assets();
    for (const ui_assets::Asset& file : ui_assets::all()) {
        SCOPED_TRACE(std::string(file.path));
        const std::optional<std::vector<unsigned char>> expected = ui_assets::decompress(file);
        ASSERT_TRUE(expected);
        ASSERT_EQ(expected->size(), file.size);
        // Three requests: files loaded first are asked for twice, so the third is beyond what was
        // prepared ahead and must be just as complete.
        for (int request = 0; request < 3; ++request) {
            const std::optional<Asset> served = assets->lookup(file.path);
            ASSERT_TRUE(served) << "request " << request;
            EXPECT_EQ(served->content_type, file.content_type);
            // Compared inside EXPECT_TRUE so that a failure does not print two whole files byte by
            // byte.
            EXPECT_TRUE(served->bytes == *expected) << "request " << request;
        }
    }
}

TEST_F(BridgeTest, PageComesThroughTheSchemeWithItsPolicyAndCallsReachTheHandler)
{
    auto report = open("echo", "s=echo");
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["reply"], nlohmann::json::parse(R"({"n": 41, "text": "ä"})"));
    EXPECT_EQ((*report)["later"], "from another thread");
    // The two spaces after "[1, 2]," are the point: they would be lost if the text were parsed and
    // written again on its way there or back.
    EXPECT_EQ((*report)["text_reply"], R"({"rows": [1, 2],  "text": "ä"})");
    // An object given where JSON text is expected is refused, not converted.
    EXPECT_EQ((*report)["text_refused"], nlohmann::json::parse(R"({"rejected": "the arguments must be JSON text"})"));
    EXPECT_EQ((*report)["text_failure"], nlohmann::json::parse(R"({"rejected": "it failed"})"));
    // The policy admits the page's own script file but not the inline script it has no digest for.
    EXPECT_EQ((*report)["inline_ran"], false);
    EXPECT_EQ((*report)["key_global"], nlohmann::json::array());

    WebKitWebView* view = testing::web_view_of(shell->native_window("echo"));
    ASSERT_NE(view, nullptr);
    // The page has a host as well as a scheme, "localhost", and the query that chose the scenario
    // is kept.
    EXPECT_STREQ(webkit_web_view_get_uri(view), "tarnwick://localhost/index.html?s=echo");
    // The refused inline script names the policy the page was served with.
    EXPECT_EQ((*report)["violations"],
              nlohmann::json::parse(R"([{"directive": "script-src-elem", "policy": ")" +
                                    page_content_security_policy({}) + R"("}])"));
    WebKitURIResponse* response = webkit_web_resource_get_response(webkit_web_view_get_main_resource(view));
    EXPECT_STREQ(webkit_uri_response_get_mime_type(response), "text/html");
}

// The window's process shows the web process's bitmaps and loads no GL driver for it, while the
// pages still draw; the web processes get the vendor without rendering, and programs started here
// the environment as it was.
TEST_F(BridgeTest, TheWindowProcessLoadsNoGlDriverAndLeavesTheEnvironmentAsItWas)
{
    ASSERT_TRUE(open("no-gl", "s=echo"));
    // Shown and given time to draw, since a driver might be loaded only at the first frame.
    shell->show_window("no-gl");
    GtkWidget* window = shell->native_window("no-gl");
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
    testing::pump_for(std::chrono::milliseconds(300));
    std::string line;
    // Lists every file mapped into this process, shared libraries included. The path is what
    // follows the last space of a line.
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> drivers;
    while (std::getline(maps, line))
        for (const char* driver : {"libEGL_mesa", "libGLX_mesa", "_dri.so", "libLLVM"})
            if (line.find(driver) != std::string::npos)
                drivers.push_back(line.substr(line.rfind(' ') + 1));
    // Compared with an empty list, not by count, so that a failure names the libraries that were
    // loaded.
    EXPECT_EQ(drivers, std::vector<std::string>{});
    // The value set before the shell started: GDK_GL was hidden for the start only and has been
    // put back.
    EXPECT_STREQ(g_getenv("GDK_GL"), "legacy");
    // This one stays set in the process, for the web processes it starts later. It is
    // child_environment() that keeps it from other programs, as the loop below checks.
    const char* vendors = g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    ASSERT_NE(vendors, nullptr);
    EXPECT_TRUE(std::string_view(vendors).ends_with("/egl/tarnwick-egl-vendor.json")) << vendors;
    for (const std::string& entry : system::child_environment())
        EXPECT_FALSE(entry.starts_with("__EGL_VENDOR_LIBRARY_FILENAMES=")) << entry;
}

// The web process runs the pages without the engine's optimising compilers and with two threads
// compiling WebAssembly; the settings stay for the web processes to come, and programs started
// here get the environment as it was.
TEST_F(BridgeTest, TheWebProcessStartsWithoutTheOptimisingCompilersAndLeavesTheEnvironmentAsItWas)
{
    ASSERT_TRUE(open("no-jit", "s=echo"));
    // Written in the order std::sort gives, since it is compared with a sorted list. The
    // comparison is exact, so a further JSC_ variable fails as well.
    const std::vector<std::string> withheld{"JSC_numberOfWasmCompilerThreads=2", "JSC_useDFGJIT=false",
                                            "JSC_useFTLJIT=false", "JSC_useOMGJIT=false"};
    std::size_t web_processes = 0;
    for (const auto& [pid, name] : testing::process_tree(::getpid())) {
        // Linux cuts a process name to 15 characters, and "WebKitWebProcess" has 16, so the last
        // "s" is missing.
        if (!name.starts_with("WebKitWebProces"))
            continue;
        std::ifstream environment("/proc/" + std::to_string(pid) + "/environ");
        // errno is read right after the failed opening, before another call can change it. A
        // process whose environment may not be read says nothing about the settings, so the test
        // is skipped and does not fail.
        if (!environment && errno == EACCES)
            GTEST_SKIP() << "the web process's environment is not readable by this user";
        ASSERT_TRUE(environment) << "no environment of web process " << pid;
        ++web_processes;
        std::vector<std::string> found;
        // The entries in this file end with a NUL byte and not a newline, hence the third argument
        // of getline.
        for (std::string variable; std::getline(environment, variable, '\0');)
            if (variable.starts_with("JSC_"))
                found.push_back(variable);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, withheld) << "web process " << pid;
    }
    // Without this the test would pass if the loop had found no web process at all.
    EXPECT_GE(web_processes, 1u);
    for (const char* option : {"JSC_useDFGJIT", "JSC_useFTLJIT", "JSC_useOMGJIT", "JSC_numberOfWasmCompilerThreads"})
        EXPECT_NE(g_getenv(option), nullptr) << option;
    for (const std::string& entry : system::child_environment())
        EXPECT_FALSE(entry.starts_with("JSC_")) << entry;
}

TEST_F(BridgeTest, RejectionsCarryTheirTextAndUnknownCommandsAreRefused)
{
    auto report = open("failures", "s=failures");
    ASSERT_TRUE(report);
    // The text given to reject() arrives unchanged and with nothing added.
    EXPECT_EQ((*report)["fails"], nlohmann::json::parse(R"({"rejected": "it failed"})"));
    EXPECT_EQ((*report)["unknown"], nlohmann::json::parse(R"({"rejected": "Command no_such_command not found"})"));
    EXPECT_EQ((*report)["unanswered"],
              nlohmann::json::parse(R"({"rejected": "the command ended without an answer"})"));
}

// Every answer crosses as a text, so none depends on the engine's own JavaScript context, which it
// drops and makes anew when the bridge has been idle for ten seconds; its clean-up of a context that
// had read a value made elsewhere crashed this process.
TEST_F(BridgeTest, CallsAreAnsweredAcrossTheEnginesIdleTimeAndItsCleanUpLeavesTheProcessWhole)
{
    // Not opened through open(), whose wait ends after 20 seconds: this scenario sleeps 11 seconds
    // and then waits 11 more for `slow`, 22 in all, so the wait below gets 40.
    WindowOptions options{.label = "idle", .page = "index.html?s=idle", .title = "idle", .width = 600, .height = 400};
    ASSERT_TRUE(shell->create_window(options).has_value());
    auto report = wait_report("idle", 1, std::chrono::seconds(40));
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["first"], nlohmann::json::parse(R"({"n": 1})"));
    // Each of the 50 replies carries its own number back along with 50,000 characters of filler,
    // and only those with the right number are counted.
    EXPECT_EQ((*report)["echoed"], 50);
    EXPECT_EQ((*report)["second"], nlohmann::json::parse(R"({"n": 2})"));
    EXPECT_EQ((*report)["slow"], "after the engine's idle time");
    // The engine's clean-up of the context that read these replies runs ten seconds after them.
    testing::pump_for(std::chrono::seconds(11));
    // A new page that loads and reports shows that the process is alive and the engine still reads
    // calls after the clean-up.
    EXPECT_EQ(*open("idle-after", "s=link"), nlohmann::json::parse(R"({"ready": true})"));
}

TEST_F(BridgeTest, CallsWithoutTheKeyAreRefused)
{
    const std::size_t before = reports.size();
    auto report = open("keys", "s=keys");
    ASSERT_TRUE(report);
    // Four shapes of a bad message, a key of the wrong value or length, no key and no array, all
    // get one and the same text. The page does not learn from it what was wrong.
    for (const char* which : {"wrong", "missing", "not_array", "short_key"})
        EXPECT_EQ((*report)[which], nlohmann::json::parse(R"({"rejected": "this page may not call commands"})"))
            << which;
    // Only the report itself got through.
    EXPECT_EQ(reports.size(), before + 1);
}

// Calls carrying the key still reach no command unless they open under the page's session: the
// page's scripts see the bridge, never the seal's key.
TEST_F(BridgeTest, CallsThatDoNotOpenUnderThePagesSealAreRefused)
{
    const std::size_t before = reports.size();
    // The page is handed the real key, so these refusals cannot come from the key check. Only the
    // seal is left to refuse them.
    auto report = open("unsealed", "s=unsealed&k=" + escaped(shell->command_key()));
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["first"], nlohmann::json::parse(R"({"n": 1})"));
    EXPECT_EQ((*report)["subtle"], "object");
    EXPECT_EQ((*report)["secure"], true);
    // Builds the shape the page's `caught` gives a rejection: {"rejected": text}.
    const auto refused = [](std::string text) { return nlohmann::json{{"rejected", text}}; };
    // The three texts follow the steps of opening a call. Plain JSON is not base64, "AAAA" is
    // valid base64 but carries only three bytes, and the 40 bytes of `garbled` decode and are long
    // enough but do not open.
    EXPECT_EQ((*report)["plain"], refused("the call of report was refused: the sealed call is not base64"));
    EXPECT_EQ((*report)["garbled"], refused("the call of report was refused: the sealed call does not open"));
    EXPECT_EQ((*report)["short"], refused("the call of report was refused: the sealed call is too short"));
    EXPECT_EQ((*report)["bad_handshake"],
              refused("the bridge's handshake was refused: the page's key is not an uncompressed P-256 point"));
    // A refused handshake leaves the page's session as it was.
    EXPECT_EQ((*report)["after"], nlohmann::json::parse(R"({"still": "sealed"})"));
    // The refused calls name `report`, so one that had reached the handler would have added to the
    // list. The single new entry is the page's own sealed report.
    EXPECT_EQ(reports.size(), before + 1);
}

TEST_F(BridgeTest, EventsReachTheWindowsTheyAreSentTo)
{
    // open() returns at the report {listening: true}, which the page sends only after listen() has
    // finished. An event sent earlier could be missed.
    ASSERT_TRUE(open("ev1", "s=event"));
    ASSERT_TRUE(open("ev2", "s=event"));
    shell->emit_to("ev2", "ping", R"({"to": "ev2"})");
    auto second = wait_report("ev2", 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, nlohmann::json::parse(R"({"event": "ping", "payload": {"to": "ev2"}})"));
    // Goes to every window, and so shows that the first event did not: ev1's second report has to
    // be this one, with a null payload. Had ev1 received the event meant for ev2, that would stand
    // second instead.
    shell->emit("ping", "null");
    auto first = wait_report("ev1", 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, nlohmann::json::parse(R"({"event": "ping", "payload": null})"));
    // The third for ev2: listening, the event of its own, and the one for all.
    EXPECT_TRUE(wait_report("ev2", 3));
}

TEST_F(BridgeTest, CallsFromAPageOnTheLocalHostNameAreRefusedEvenWithTheKey)
{
    testing::HttpServer server;
    // The page knows the key (the test hands it over): it is still not the application's document.
    server.set("/page", "<!doctype html><html><body><script>"
                        "window.webkit.messageHandlers.tarnwick.postMessage(['" + shell->command_key() +
                        "', 'report', '{}']).then(() => fetch('/outcome?answered'), (e) => fetch('/outcome?' + "
                        "encodeURIComponent(e.message)));</script></body></html>");
    // Lets the navigation itself through, so that the refusal looked for comes from the bridge and
    // not from the navigation guard.
    guard_open_to_http = true;
    const std::size_t before = reports.size();
    const std::string target = "http://tarnwick.localhost:" + std::to_string(server.port()) + "/page";
    // Opened without waiting for a report, as the page leaves for the server before its timer
    // fires. The result is read from the server's requests.
    WindowOptions options{.label = "http", .page = "index.html?s=navigate&to=" + escaped(target)};
    ASSERT_TRUE(shell->create_window(options).has_value());
    // Gives the first request for /outcome, or an empty text while there is none. The page asks
    // for it with "answered" if its call went through, and with the text of the error if not.
    auto outcome = [&] {
        for (const std::string& line : server.requests())
            if (line.starts_with("GET /outcome"))
                return line;
        return std::string();
    };
    ASSERT_TRUE(pump_until([&] { return !outcome().empty(); })) << "the page on the local host name never ran";
    guard_open_to_http = false;
    // The refusal, escaped by encodeURIComponent, where each space becomes %20. It is the same
    // text a page with a wrong key gets.
    EXPECT_EQ(outcome(), "GET /outcome?this%20page%20may%20not%20call%20commands HTTP/1.1");
    EXPECT_EQ(reports.size(), before);
}

TEST_F(BridgeTest, RefusedNavigationsLeaveThePageWhereItWas)
{
    testing::HttpServer server;
    server.set("/away", "<html><body>away</body></html>");
    const std::string away = "http://127.0.0.1:" + std::to_string(server.port()) + "/away";
    const std::string query = "to=" + escaped(away);
    // The page reports 1.5 seconds after trying to leave, so a report at all means that its script
    // was still running, and the address in it says where.
    auto navigated = open("nav", "s=navigate&" + query);
    ASSERT_TRUE(navigated);
    EXPECT_TRUE((*navigated)["still_here"].get<std::string>().starts_with("tarnwick://localhost/index.html"));
    auto framed = open("frame", "s=frame&" + query);
    ASSERT_TRUE(framed);
    // Neither the navigation nor the frame got as far as a request, so both were refused before
    // anything was loaded.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BridgeTest, ALinkOpeningANewPageGoesToTheDesktop)
{
    ASSERT_TRUE(open("link", "s=link"));
    shell->show_window("link");
    GtkWidget* window = shell->native_window("link");
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
    // A mapped window may not have drawn its page yet, and a click before that could miss the
    // link.
    testing::pump_for(std::chrono::milliseconds(300));
    const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(window));
    // The point 300, 300 lies inside the 600 by 400 window and away from the text field, so the
    // click falls on the link. The window is named by its X id because xdotool knows no GTK
    // windows.
    const pid_t click = testing::spawn({"xdotool", "mousemove", "--window", std::to_string(xid), "300", "300",
                                        "click", "1"});
    ASSERT_TRUE(pump_until([&] { return !links.empty(); }));
    testing::wait_exit(click, std::chrono::seconds(5));
    // Exactly one address: the click was handed on once.
    EXPECT_EQ(links, std::vector<std::string>{"https://example.org/elsewhere"});
    WebKitWebView* view = testing::web_view_of(window);
    EXPECT_STREQ(webkit_web_view_get_uri(view), "tarnwick://localhost/index.html?s=link");
}

}  // namespace
}  // namespace tarnwick::app::gtk

namespace tarnwick::app::gtk {
namespace {

TEST_F(BridgeTest, AFocusedTextFieldKeepsCtrlCWhileOtherAcceleratorsFire)
{
    auto focused = open("keys-focus", "s=keys-focus");
    ASSERT_TRUE(focused);
    shell->show_window("keys-focus");
    GtkWidget* window = shell->native_window("keys-focus");
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
    // Returns at once with the report open() has already waited for: whether the field has the
    // focus. Without the focus the key presses below would prove nothing.
    auto report = wait_report("keys-focus", 1);
    ASSERT_TRUE(report);
    ASSERT_EQ((*report)["focused"], true);
    testing::pump_for(std::chrono::milliseconds(300));
    const auto xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
    // Sends one key combination and keeps the main loop running until xdotool has ended, which
    // wait_exit shows by a result other than -1. The window can only take the key while its loop
    // runs.
    auto press = [&](const char* keys) {
        const pid_t key = testing::spawn({"xdotool", "key", "--window", xid, keys});
        pump_until([&] { return testing::wait_exit(key, std::chrono::milliseconds(1)) != -1; });
    };
    press("ctrl+c");
    // The first report told of the focus, so the second is the field's own key press.
    ASSERT_TRUE(wait_report("keys-focus", 2));
    EXPECT_EQ((*wait_report("keys-focus", 2))["field_key"], "c");
    // Absence needs time to show: an accelerator that fired after the field's report would turn up
    // within this half second.
    testing::pump_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(menu_events.empty()) << "Ctrl+C in the text field is the field's";
    press("ctrl+e");
    ASSERT_TRUE(pump_until([&] { return !menu_events.empty(); }));
    // Compared with the whole list, so that a late Ctrl+C entry would still fail the test.
    EXPECT_EQ(menu_events, std::vector<std::string>{"menu:edit-item"});
}

// A lock renews the pages and wipes their sessions: the new pages make sessions of their own. Last,
// as every window of the suite loads its page again.
TEST_F(BridgeTest, RenewedPagesSealTheirCallsAfresh)
{
    ASSERT_TRUE(open("renewed", "s=link"));
    shell->renew_pages();
    // The same window reports a second time only if its page was loaded again and could seal a
    // call, as `report` goes through the bridge.
    auto again = wait_report("renewed", 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, nlohmann::json::parse(R"({"ready": true})"));
}

}  // namespace
}  // namespace tarnwick::app::gtk
