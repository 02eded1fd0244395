// The page's start: the root chosen by the kind of window, drawn into the body, with the
// document's events delegated to it.
#include "dom/dom_host.hpp"
#include "dom/reconciler.hpp"
#include "screens/app/app.hpp"
#include "dom/dom_event.hpp"
#include "screens/generator/generator.hpp"
#include "screens/prompt/prompt.hpp"
#include "screens/settings/settings.hpp"

#include <emscripten.h>
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <exception>
#include <memory>

using emscripten::val;

// clang-format off
EM_JS(void, tw_js_delegate, (), {
    const types = ["click", "input", "change", "keydown", "submit", "contextmenu", "mousedown",
                   "dragstart", "dragover", "dragleave", "drop", "focusout"];
    for (const type of types)
        document.addEventListener(type, (e) => Module["tw_dispatch"](e));
    // These do not bubble: the document hears them on their way down.
    for (const type of ["scroll", "resize"])
        document.addEventListener(type, (e) => Module["tw_dispatch"](e), true);
    window.addEventListener("focus", () => Module["tw_focus"]());
});
// clang-format on

namespace {

using namespace tarnwick::ui;

struct Page {
    std::unique_ptr<dom::DomHost> host;
    std::unique_ptr<dom::Reconciler> reconciler;
    std::unique_ptr<App> app;
    std::unique_ptr<GeneratorWindow> generator;
    std::unique_ptr<PromptWindow> prompt;
    std::unique_ptr<PreferencesWindow> preferences;
};

Page& page()
{
    static Page p;
    return p;
}

void dispatch(val event)
{
    if (page().reconciler)
        page().reconciler->dispatch(event);
    // The prompt window's keys count wherever the focus is.
    if (page().prompt && event["type"].as<std::string>() == "keydown") {
        dom::DomEvent e(event, val::global("document"));
        page().prompt->key(e);
    }
}

void window_focused()
{
    if (page().preferences)
        page().preferences->focused();
}

// The window's kind from window.__WINDOW__; a value that is not a text counts as absent.
std::optional<std::string> window_kind()
{
    val kind = val::global("window")["__WINDOW__"];
    if (kind.isString())
        return kind.as<std::string>();
    return std::nullopt;
}

}  // namespace

EMSCRIPTEN_BINDINGS(tarnwick_page)
{
    emscripten::function("tw_dispatch", &dispatch);
    emscripten::function("tw_focus", &window_focused);
}

int main()
{
    std::set_terminate([] {
        val::global("console").call<void>("error", std::string("the page stopped: an unexpected failure"));
        std::abort();
    });
    Page& p = page();
    p.reconciler = std::make_unique<dom::Reconciler>(val::global("document")["body"]);
    p.host = std::make_unique<dom::DomHost>([] {
        Page& pg = page();
        if (pg.app)
            pg.reconciler->render(pg.app->render());
        else if (pg.generator)
            pg.reconciler->render(pg.generator->render());
        else if (pg.prompt)
            pg.reconciler->render(pg.prompt->render());
        else if (pg.preferences)
            pg.reconciler->render(pg.preferences->render());
    });
    tw_js_delegate();
    // Every kind the page does not know (and none) is the main window.
    auto kind = window_kind();
    if (kind == "generator") {
        p.generator = std::make_unique<GeneratorWindow>(*p.host);
        p.generator->mount();
    } else if (kind == "prompt") {
        p.prompt = std::make_unique<PromptWindow>(*p.host);
        p.prompt->mount();
    } else if (kind == "preferences") {
        // Only a real true asks for the import at once.
        val import = val::global("window")["__IMPORT__"];
        p.preferences = std::make_unique<PreferencesWindow>(*p.host, import.isTrue());
        p.preferences->mount();
    } else {
        p.app = std::make_unique<App>(*p.host);
        p.app->mount();
    }
    p.host->request_render();
    return 0;
}
