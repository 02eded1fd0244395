#pragma once
// Random passwords from the back end's generator: the controls for one recipe, the generator
// window (its own shell window, chosen by window kind) and the header's button that opens it.
#include "logic/bridge.hpp"
#include "logic/generator_recipe.hpp"
#include "logic/lifetime.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

// The controls hold no state: they show the recipe and report each change as a whole new recipe.
VNode generator_options(const GeneratorRecipe& recipe, std::function<void(GeneratorRecipe)> on_change);

// Opens the generator window, or raises the open one; the outcome is not shown.
VNode generator_button(Host& host);

class GeneratorWindow {
public:
    explicit GeneratorWindow(Host& host);
    // Listens for the back end's requests and makes the first password; once, after construction.
    void mount();
    std::vector<VNode> render();

    const std::vector<std::string>& history() const { return history_; }

private:
    void generate();
    void copy(std::string text);
    void close();

    Host& host_;
    Lifetime life_;
    Modal modal_;
    GeneratorRecipe spec_;
    std::vector<std::string> history_;
    std::uint64_t requests_ = 0;
    std::optional<std::string> copied_;
    std::optional<std::string> error_;
    std::unique_ptr<Subscription> requests_listener_;
};

} // namespace tarnwick::ui
