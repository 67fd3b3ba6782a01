#include "app/secureexecution.h"

#include <sys/auxv.h>
#include <cstdlib>

namespace jikuvane {

namespace {

// From what Qt 6.4's libraries read (QtCore, QtGui, QtWidgets and their platform plugins) and
// what the libraries they load read in turn.
constexpr const char* kVariables[] = {
    // Qt: where plugins are looked for, and plugins or libraries chosen by name.
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_PLATFORMTHEME",
    "QT_QPA_GENERIC_PLUGINS",
    "QT_STYLE_OVERRIDE",
    "QT_IM_MODULE",
    "QT_XCB_GL_INTEGRATION",
    "QT_WAYLAND_SHELL_INTEGRATION",
    "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION",
    "QT_WAYLAND_SERVER_BUFFER_INTEGRATION",
    "QT_WAYLAND_INPUTDEVICE_INTEGRATION",
    "QT_WAYLAND_DECORATION",
    "QT_LOAD_TESTABILITY",
    "QT_VULKAN_LIB",
    "QT_VULKAN_INSTANCE_LAYERS",
    // Qt: which plugins were tried, and where, on standard error.
    "QT_DEBUG_PLUGINS",
    // Qt: data and configuration read from a file or folder.
    "QT_QPA_FONTDIR",
    "QT_LOGGING_CONF",
    "QT_QPA_EGLFS_KMS_CONFIG",
    "QT_QPA_KMS_CONFIG",
    // ICU (QtCore's text data), fontconfig, libX11 and libXcursor.
    "ICU_DATA",
    "FONTCONFIG_FILE",
    "FONTCONFIG_PATH",
    "FONTCONFIG_SYSROOT",
    "XLOCALEDIR",
    "XCURSOR_PATH",
    // GTK and GIO, which a GTK platform theme of Qt brings in.
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_PATH",
    "GTK_EXE_PREFIX",
    "GTK_DATA_PREFIX",
    "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",
    "GDK_PIXBUF_MODULE_FILE",
    "GDK_PIXBUF_MODULEDIR",
    nullptr,
};

}  // namespace

bool inSecureExecution() { return ::getauxval(AT_SECURE) != 0; }

void dropCallerChosenLoadPaths() {
    if (!inSecureExecution()) return;
    for (const char* const* name = kVariables; *name; ++name) ::unsetenv(*name);
}

}  // namespace jikuvane
