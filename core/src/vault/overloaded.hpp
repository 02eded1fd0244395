#pragma once
// One visitor made of several lambdas, for std::visit over the error and record variants:
// std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value).

namespace tarnwick {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace tarnwick
