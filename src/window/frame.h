#pragma once

// What the window system is told about the window's frame beyond what Qt says: no taskbar or
// pager entry, and a frame that offers moving and closing only.

class QWindow;

namespace jikuvane {

// On X11: adds _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER to the window's state
// and sets _MOTIF_WM_HINTS to a title and border with a close box, moving and closing. Qt
// keeps state atoms it finds on a hidden window when it maps it, so this goes on the created
// window before every show; on a shown window it asks the window manager for the two states
// instead. Elsewhere (another platform, no native window yet) it does nothing.
void markFrameForX11(QWindow* window);

}  // namespace jikuvane
