/*
 * Writes a password request as a JSON object of six members, kept in the order listed because Json
 * objects keep insertion order.
 */
#include "logic/generator_recipe.hpp"

namespace tarnwick::ui {

Json to_json(const GeneratorRecipe& recipe)
{
    return Json::object({{"length", recipe.length},
                         {"lower", recipe.lower},
                         {"upper", recipe.upper},
                         {"digits", recipe.digits},
                         {"symbols", recipe.symbols},
                         {"exclude_ambiguous", recipe.exclude_ambiguous}});
}

}  // namespace tarnwick::ui
