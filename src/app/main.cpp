#include "app/commandline.h"
#include "app/secureexecution.h"
#include "window/windowmain.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The folder of the program's own file, read from the kernel: the window's part is looked for
// only beside the program (its build folder) and where the install puts it relative to the
// program, never where the environment or the caller points.
std::string programFolder() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size()) return {};
    path.resize(size_t(n));
    return path.substr(0, path.rfind('/'));
}

// The window: jikuvane-window.so loaded and started. Without it the program says so (in both
// languages: no translation is loaded yet) and ends with status 1.
int runWindow(int argc, char** argv) {
    const std::string folder = programFolder();
    std::string tried;
    for (const std::string& place : {folder, folder + "/" JIKUVANE_WINDOW_FROM_BINDIR}) {
        const std::string path = place + "/" JIKUVANE_WINDOW_NAME;
        if (::access(path.c_str(), F_OK) != 0) continue;
        if (void* window = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (auto start =
                    reinterpret_cast<JikuvaneWindowMain>(::dlsym(window, "jikuvane_window_main")))
                return start(argc, argv);
        }
        const char* error = ::dlerror();
        tried = path + ": " + (error ? error : "no entry point");
        break;
    }
    if (tried.empty()) tried = folder + "/" JIKUVANE_WINDOW_NAME + ": not found";
    // Before any Qt library is loaded for the window: the C library's own writer.
    std::fprintf(stderr,
                 "jikuvane: the window cannot be opened: %s\n"
                 "jikuvane: ウィンドウを開けません: %s\n",
                 tried.c_str(), tried.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Run with the right to set the clock from a caller without it (setcap), the program loads
    // nothing from where the caller points it.
    jikuvane::dropCallerChosenLoadPaths();
    // Arguments name a command of the command line, which needs no window.
    if (argc > 1) return jikuvane::runCommandLine(argc, argv);
    return runWindow(argc, argv);
}
