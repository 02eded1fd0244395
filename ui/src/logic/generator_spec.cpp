/*
 * Writes a spec as a JSON object with the same six keys, in the same order, as the one for
 * GeneratorRecipe.
 */
#include "logic/generator_spec.hpp"

namespace tarnwick::ui {

Json to_json(const GeneratorSpec& spec)
{
    return Json::object({{"length", spec.length},
                         {"lower", spec.lower},
                         {"upper", spec.upper},
                         {"digits", spec.digits},
                         {"symbols", spec.symbols},
                         {"exclude_ambiguous", spec.exclude_ambiguous}});
}

}  // namespace tarnwick::ui
