// An EGL vendor library for libglvnd that offers displays and nothing to draw with: no
// configurations, so no context or surface can be made. The web process paints the pages in
// software (compositing is off), yet WebKit will not start it without an EGL display, and the
// system's driver (Mesa's, which loads LLVM) cost the web process about 25 MiB of memory and its
// start the driver's relocations, for a display that draws nothing. The shell names this library
// to libglvnd for the web process (see app/src/shell/gtk/gl_probe.hpp); anything that asks it for a
// context is told there is no configuration for one, as on a machine without GL.

#include <glvnd/libeglabi.h>

#include <cstring>
#include <iterator>

namespace {

// The one display every platform gets: a display of this library's is all libglvnd needs to send
// the calls that name it here.
int display_tag;
thread_local EGLint last_error = EGL_SUCCESS;

EGLDisplay the_display()
{
    return static_cast<EGLDisplay>(&display_tag);
}

bool ours(EGLDisplay display)
{
    return display == the_display();
}

EGLBoolean failed(EGLint error)
{
    last_error = error;
    return EGL_FALSE;
}

EGLBoolean succeeded()
{
    last_error = EGL_SUCCESS;
    return EGL_TRUE;
}

// Calls on a display of ours fail for want of what they name; on another, for the display.
EGLBoolean refused(EGLDisplay display, EGLint error)
{
    return failed(ours(display) ? error : EGL_BAD_DISPLAY);
}

template <class Handle>
Handle none(EGLDisplay display, EGLint error, Handle nothing)
{
    (void)refused(display, error);
    return nothing;
}

EGLBoolean supports_api(EGLenum api)
{
    return api == EGL_OPENGL_ES_API || api == EGL_OPENGL_API ? EGL_TRUE : EGL_FALSE;
}

EGLDisplay get_platform_display(EGLenum, void*, const EGLAttrib*)
{
    return the_display();
}

const char* vendor_string(int name)
{
    // The platforms WebKit and GDK ask for; each gets the same display.
    if (name == __EGL_VENDOR_STRING_PLATFORM_EXTENSIONS)
        return "EGL_EXT_platform_base EGL_MESA_platform_surfaceless EGL_KHR_platform_gbm EGL_MESA_platform_gbm "
               "EGL_KHR_platform_x11 EGL_EXT_platform_x11 EGL_KHR_platform_wayland EGL_EXT_platform_wayland";
    return nullptr;
}

EGLBoolean initialize(EGLDisplay display, EGLint* major, EGLint* minor)
{
    if (!ours(display))
        return failed(EGL_BAD_DISPLAY);
    if (major)
        *major = 1;
    if (minor)
        *minor = 5;
    return succeeded();
}

EGLBoolean terminate(EGLDisplay display)
{
    return ours(display) ? succeeded() : failed(EGL_BAD_DISPLAY);
}

const char* query_string(EGLDisplay display, EGLint name)
{
    if (!ours(display)) {
        last_error = EGL_BAD_DISPLAY;
        return nullptr;
    }
    last_error = EGL_SUCCESS;
    switch (name) {
    case EGL_VENDOR:
        return "Tarnwick (no rendering)";
    case EGL_VERSION:
        return "1.5";
    case EGL_EXTENSIONS:
        return "";
    case EGL_CLIENT_APIS:
        return "OpenGL_ES OpenGL";
    default:
        last_error = EGL_BAD_PARAMETER;
        return nullptr;
    }
}

EGLBoolean get_configs(EGLDisplay display, EGLConfig*, EGLint, EGLint* count)
{
    if (!ours(display))
        return failed(EGL_BAD_DISPLAY);
    if (!count)
        return failed(EGL_BAD_PARAMETER);
    *count = 0;
    return succeeded();
}

EGLBoolean choose_config(EGLDisplay display, const EGLint*, EGLConfig* configs, EGLint size, EGLint* count)
{
    return get_configs(display, configs, size, count);
}

EGLBoolean get_config_attrib(EGLDisplay display, EGLConfig, EGLint, EGLint*)
{
    return refused(display, EGL_BAD_CONFIG);
}

EGLContext create_context(EGLDisplay display, EGLConfig, EGLContext, const EGLint*)
{
    return none(display, EGL_BAD_CONFIG, EGL_NO_CONTEXT);
}

EGLBoolean destroy_context(EGLDisplay display, EGLContext)
{
    return refused(display, EGL_BAD_CONTEXT);
}

EGLBoolean query_context(EGLDisplay display, EGLContext, EGLint, EGLint*)
{
    return refused(display, EGL_BAD_CONTEXT);
}

EGLBoolean make_current(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context)
{
    // Releasing what is current is all there is to do: nothing can be made current.
    if (!ours(display))
        return failed(EGL_BAD_DISPLAY);
    if (draw == EGL_NO_SURFACE && read == EGL_NO_SURFACE && context == EGL_NO_CONTEXT)
        return succeeded();
    return failed(EGL_BAD_CONTEXT);
}

EGLSurface create_window_surface(EGLDisplay display, EGLConfig, EGLNativeWindowType, const EGLint*)
{
    return none(display, EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLSurface create_pixmap_surface(EGLDisplay display, EGLConfig, EGLNativePixmapType, const EGLint*)
{
    return none(display, EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLSurface create_pbuffer_surface(EGLDisplay display, EGLConfig, const EGLint*)
{
    return none(display, EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLSurface create_pbuffer_from_client_buffer(EGLDisplay display, EGLenum, EGLClientBuffer, EGLConfig, const EGLint*)
{
    return none(display, EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLSurface create_platform_window_surface(EGLDisplay display, EGLConfig, void*, const EGLAttrib*)
{
    return none(display, EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLSurface create_platform_pixmap_surface(EGLDisplay display, EGLConfig, void*, const EGLAttrib*)
{
    return none(display, EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLBoolean destroy_surface(EGLDisplay display, EGLSurface)
{
    return refused(display, EGL_BAD_SURFACE);
}

EGLBoolean query_surface(EGLDisplay display, EGLSurface, EGLint, EGLint*)
{
    return refused(display, EGL_BAD_SURFACE);
}

EGLBoolean surface_attrib(EGLDisplay display, EGLSurface, EGLint, EGLint)
{
    return refused(display, EGL_BAD_SURFACE);
}

EGLBoolean bind_tex_image(EGLDisplay display, EGLSurface, EGLint)
{
    return refused(display, EGL_BAD_SURFACE);
}

EGLBoolean release_tex_image(EGLDisplay display, EGLSurface, EGLint)
{
    return refused(display, EGL_BAD_SURFACE);
}

EGLBoolean swap_buffers(EGLDisplay display, EGLSurface)
{
    return refused(display, EGL_BAD_SURFACE);
}

EGLBoolean copy_buffers(EGLDisplay display, EGLSurface, EGLNativePixmapType)
{
    return refused(display, EGL_BAD_SURFACE);
}

EGLBoolean swap_interval(EGLDisplay display, EGLint)
{
    return refused(display, EGL_BAD_CONTEXT);
}

EGLSync create_sync(EGLDisplay display, EGLenum, const EGLAttrib*)
{
    return none(display, EGL_BAD_MATCH, EGL_NO_SYNC);
}

EGLBoolean destroy_sync(EGLDisplay display, EGLSync)
{
    return refused(display, EGL_BAD_PARAMETER);
}

EGLint client_wait_sync(EGLDisplay display, EGLSync, EGLint, EGLTime)
{
    (void)refused(display, EGL_BAD_PARAMETER);
    return EGL_FALSE;
}

EGLBoolean get_sync_attrib(EGLDisplay display, EGLSync, EGLint, EGLAttrib*)
{
    return refused(display, EGL_BAD_PARAMETER);
}

EGLBoolean wait_sync(EGLDisplay display, EGLSync, EGLint)
{
    return refused(display, EGL_BAD_PARAMETER);
}

EGLImage create_image(EGLDisplay display, EGLContext, EGLenum, EGLClientBuffer, const EGLAttrib*)
{
    return none(display, EGL_BAD_PARAMETER, EGL_NO_IMAGE);
}

EGLBoolean destroy_image(EGLDisplay display, EGLImage)
{
    return refused(display, EGL_BAD_PARAMETER);
}

EGLint get_error()
{
    const EGLint error = last_error;
    last_error = EGL_SUCCESS;
    return error;
}

EGLBoolean bind_api(EGLenum api)
{
    return supports_api(api) ? succeeded() : failed(EGL_BAD_PARAMETER);
}

// Waiting and releasing have nothing to wait for or release.
EGLBoolean nothing_to_do()
{
    return succeeded();
}

EGLBoolean wait_native(EGLint)
{
    return succeeded();
}

struct Function {
    const char* name;
    void* address;
};

template <class F>
Function function(const char* name, F* address)
{
    return Function{name, reinterpret_cast<void*>(address)};
}

void* get_proc_address(const char* name)
{
    static const Function functions[] = {
        function("eglInitialize", initialize),
        function("eglTerminate", terminate),
        function("eglQueryString", query_string),
        function("eglGetConfigs", get_configs),
        function("eglChooseConfig", choose_config),
        function("eglGetConfigAttrib", get_config_attrib),
        function("eglCreateContext", create_context),
        function("eglDestroyContext", destroy_context),
        function("eglQueryContext", query_context),
        function("eglMakeCurrent", make_current),
        function("eglCreateWindowSurface", create_window_surface),
        function("eglCreatePixmapSurface", create_pixmap_surface),
        function("eglCreatePbufferSurface", create_pbuffer_surface),
        function("eglCreatePbufferFromClientBuffer", create_pbuffer_from_client_buffer),
        function("eglCreatePlatformWindowSurface", create_platform_window_surface),
        function("eglCreatePlatformPixmapSurface", create_platform_pixmap_surface),
        function("eglDestroySurface", destroy_surface),
        function("eglQuerySurface", query_surface),
        function("eglSurfaceAttrib", surface_attrib),
        function("eglBindTexImage", bind_tex_image),
        function("eglReleaseTexImage", release_tex_image),
        function("eglSwapBuffers", swap_buffers),
        function("eglCopyBuffers", copy_buffers),
        function("eglSwapInterval", swap_interval),
        function("eglCreateSync", create_sync),
        function("eglDestroySync", destroy_sync),
        function("eglClientWaitSync", client_wait_sync),
        function("eglGetSyncAttrib", get_sync_attrib),
        function("eglWaitSync", wait_sync),
        function("eglCreateImage", create_image),
        function("eglDestroyImage", destroy_image),
        function("eglGetError", get_error),
        function("eglBindAPI", bind_api),
        function("eglReleaseThread", nothing_to_do),
        function("eglWaitClient", nothing_to_do),
        function("eglWaitGL", nothing_to_do),
        function("eglWaitNative", wait_native),
    };
    for (const Function& known : functions)
        if (std::strcmp(known.name, name) == 0)
            return known.address;
    return nullptr;
}

// This library adds no extension functions of its own for libglvnd to dispatch.
void* get_dispatch_address(const char*)
{
    return nullptr;
}

void set_dispatch_index(const char*, int) {}

}  // namespace

extern "C" __attribute__((visibility("default"))) EGLBoolean __egl_Main(uint32_t version, const __EGLapiExports*,
                                                                        __EGLvendorInfo*, __EGLapiImports* imports)
{
    if (EGL_VENDOR_ABI_GET_MAJOR_VERSION(version) != EGL_VENDOR_ABI_MAJOR_VERSION)
        return EGL_FALSE;
    imports->getPlatformDisplay = get_platform_display;
    imports->getSupportsAPI = supports_api;
    imports->getVendorString = vendor_string;
    imports->getProcAddress = get_proc_address;
    imports->getDispatchAddress = get_dispatch_address;
    imports->setDispatchIndex = set_dispatch_index;
    return EGL_TRUE;
}
