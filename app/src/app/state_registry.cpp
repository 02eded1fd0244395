/*
 * Panics with the record type's name when state() finds no such record.
 */
#include "app/state_registry.hpp"

#include <string>

namespace tarnwick::app {

void StateRegistry::not_managed(std::string_view type_name)
{
    kdbxmill::panic("state() called before manage() for " + std::string(type_name));
}

}  // namespace tarnwick::app
