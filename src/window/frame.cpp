#include "window/frame.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace jikuvane {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The Motif window manager hints: which functions the frame offers and what it draws.
struct MotifHints {
    std::uint32_t flags, functions, decorations;
    std::int32_t inputMode;
    std::uint32_t status;
};
constexpr std::uint32_t kHintsFunctions = 1u << 0, kHintsDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2, kFunctionClose = 1u << 5;
constexpr std::uint32_t kDecorationBorder = 1u << 1, kDecorationTitle = 1u << 3;

}  // namespace

void markFrameForX11(QWindow* window) {
    // (The offscreen platform answers for X11 too, without a connection.)
    if (!qGuiApp || QGuiApplication::platformName() != u"xcb" || !window || !window->handle())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* const connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> skip{atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                         atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    const xcb_atom_t motif = atom(connection, "_MOTIF_WM_HINTS");
    if (state == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE || skip[1] == XCB_ATOM_NONE ||
        motif == XCB_ATOM_NONE)
        return;

    // Qt writes its own Motif hints when it creates the window, always with resizing; the
    // window has a fixed size and neither minimise nor maximise box.
    const MotifHints hints{kHintsFunctions | kHintsDecorations, kFunctionMove | kFunctionClose,
                           kDecorationBorder | kDecorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, motif, motif, 32, sizeof(hints) / 4,
                        &hints);

    if (window->isVisible()) {
        // The window manager owns the state of a window that is not withdrawn (shown, also
        // minimised): ask it (EWMH: add, from an application).
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = 1;
        message.data.data32[1] = skip[0];
        message.data.data32[2] = skip[1];
        message.data.data32[3] = 1;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Withdrawn: the state is the window's own property, which the window manager reads
        // when the window is mapped. Keep what is there and add the two.
        std::vector<xcb_atom_t> atoms;
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024),
            nullptr));
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values =
                static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            atoms.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
        }
        for (const xcb_atom_t wanted : skip)
            if (std::find(atoms.begin(), atoms.end(), wanted) == atoms.end())
                atoms.push_back(wanted);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            std::uint32_t(atoms.size()), atoms.data());
    }
    xcb_flush(connection);
}

}  // namespace jikuvane
