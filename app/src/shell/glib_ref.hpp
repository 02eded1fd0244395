#pragma once
// A GLib reference that outlives one scope (a member, a value handed back in a result): released
// when its holder goes, by the function its kind is released with. Within one scope g_autoptr and
// g_autofree do the same; this holder is for what they cannot carry.

#include <glib-object.h>

#include <memory>

namespace tarnwick::app {

template <auto release>
struct GlibRelease {
    template <class T>
    void operator()(T* held) const noexcept
    {
        release(held);
    }
};

// A GObject's reference by default; other kinds name their release:
// GlibRef<GVariant, &g_variant_unref>.
template <class T, auto release = &g_object_unref>
using GlibRef = std::unique_ptr<T, GlibRelease<release>>;

}  // namespace tarnwick::app
