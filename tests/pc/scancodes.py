"""What keys and mouse movements put into the guest's 8042: scan code set 1
(through the controller's translation) and 3-byte PS/2 mouse packets, so the
same input can be replayed into the host build of the desktop."""

from pcbase import BenchError

# Scan code set 1 make codes by QEMU key name; extended keys carry the 0xE0
# prefix. A release is the make code with bit 7 set (after the same prefix).
_PLAIN = {
    "esc": 0x01, "1": 0x02, "2": 0x03, "3": 0x04, "4": 0x05, "5": 0x06,
    "6": 0x07, "7": 0x08, "8": 0x09, "9": 0x0A, "0": 0x0B, "minus": 0x0C,
    "equal": 0x0D, "backspace": 0x0E, "tab": 0x0F, "q": 0x10, "w": 0x11,
    "e": 0x12, "r": 0x13, "t": 0x14, "y": 0x15, "u": 0x16, "i": 0x17,
    "o": 0x18, "p": 0x19, "bracket_left": 0x1A, "bracket_right": 0x1B,
    "ret": 0x1C, "ctrl": 0x1D, "a": 0x1E, "s": 0x1F, "d": 0x20, "f": 0x21,
    "g": 0x22, "h": 0x23, "j": 0x24, "k": 0x25, "l": 0x26,
    "semicolon": 0x27, "apostrophe": 0x28, "grave_accent": 0x29,
    "shift": 0x2A, "backslash": 0x2B, "z": 0x2C, "x": 0x2D, "c": 0x2E,
    "v": 0x2F, "b": 0x30, "n": 0x31, "m": 0x32, "comma": 0x33, "dot": 0x34,
    "slash": 0x35, "shift_r": 0x36, "kp_multiply": 0x37, "alt": 0x38,
    "spc": 0x39, "caps_lock": 0x3A, "f1": 0x3B, "f2": 0x3C, "f3": 0x3D,
    "f4": 0x3E, "f5": 0x3F, "f6": 0x40, "f7": 0x41, "f8": 0x42, "f9": 0x43,
    "f10": 0x44, "num_lock": 0x45, "scroll_lock": 0x46, "kp_7": 0x47,
    "kp_8": 0x48, "kp_9": 0x49, "kp_subtract": 0x4A, "kp_4": 0x4B,
    "kp_5": 0x4C, "kp_6": 0x4D, "kp_add": 0x4E, "kp_1": 0x4F, "kp_2": 0x50,
    "kp_3": 0x51, "kp_0": 0x52, "kp_decimal": 0x53, "f11": 0x57, "f12": 0x58,
}
_EXTENDED = {
    "kp_enter": 0x1C, "ctrl_r": 0x1D, "kp_divide": 0x35, "alt_r": 0x38,
    "home": 0x47, "up": 0x48, "pgup": 0x49, "left": 0x4B, "right": 0x4D,
    "end": 0x4F, "down": 0x50, "pgdn": 0x51, "insert": 0x52, "delete": 0x53,
}
# Characters a person types, as the key that makes them.
CHAR_KEYS = {" ": "spc", "-": "minus", "=": "equal", "\n": "ret"}


def key_bytes(name, down):
    """The bytes one key transition puts into the 8042's output buffer."""
    if name in _EXTENDED:
        code = _EXTENDED[name]
        return [0xE0, code | (0 if down else 0x80)]
    if name in _PLAIN:
        return [_PLAIN[name] | (0 if down else 0x80)]
    raise BenchError("no scan code for key %r" % name)


def sendkey_bytes(combo):
    """What `sendkey a-b-c` delivers: the presses in order, then the releases
    in reverse order (ctrl-s gives 1D 1F 9F 9D)."""
    names = combo.split("-")
    out = []
    for n in names:
        out += key_bytes(n, True)
    for n in reversed(names):
        out += key_bytes(n, False)
    return out


def mouse_packet(dx, dy_down, left):
    """The 3-byte packet for one movement: QEMU's y grows downwards, the
    packet's upwards."""
    dy = -dy_down
    flags = 0x08 | (0x01 if left else 0)
    if dx < 0:
        flags |= 0x10
    if dy < 0:
        flags |= 0x20
    return [flags, dx & 0xFF, dy & 0xFF]
