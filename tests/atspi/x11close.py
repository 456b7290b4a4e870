# WM_DELETE_WINDOW to the windows of a process, as a window manager's close (the title bar's) does,
# through libX11 itself.
import ctypes
import ctypes.util
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library('X11'))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),
                ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong), ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]


def _windows(d, w):
    root, parent, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if x.XQueryTree(d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(n)):
        for i in range(n.value):
            yield children[i]
            yield from _windows(d, children[i])


def close_windows_of(process):
    """Sends WM_DELETE_WINDOW to every window of the process: the number sent."""
    d = x.XOpenDisplay(None)
    pid_atom = x.XInternAtom(d, b'_NET_WM_PID', 0)
    protocols = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
    delete = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
    sent = 0
    for w in _windows(d, x.XDefaultRootWindow(d)):
        t, f, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x.XGetWindowProperty(d, w, pid_atom, 0, 1, 0, 0, ctypes.byref(t), ctypes.byref(f), ctypes.byref(n),
                                ctypes.byref(after), ctypes.byref(data)) == 0 and n.value == 1:
            if ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] == process:
                event = XEvent()
                event.xclient.type = 33  # ClientMessage
                event.xclient.window = w
                event.xclient.message_type = protocols
                event.xclient.format = 32
                event.xclient.l[0] = delete
                x.XSendEvent(d, w, 0, 0, ctypes.byref(event))
                sent += 1
    x.XFlush(d)
    return sent
