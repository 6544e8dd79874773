// Report descriptors walked item by item for a pointer's fields, and one
// report read through them into a move or a screen position. The walk keeps
// fixed tables (globals stack, usages, collection depth) and refuses what
// does not fit them, so no descriptor can make it read or write out of bounds.
#include "hid_report.h"

namespace {

constexpr uint32_t max_bits = pkr_hid_max_report_bytes * 8;
static_assert(max_bits <= 0xFFFF, "field offsets are 16 bits");
// Deeper than any real pointer nests (application, logical, physical); a
// bound so the depth counter means something.
constexpr uint32_t max_depth = 16;
constexpr uint32_t max_pushes = 8;
// Usages after the sixteenth of one main item are dropped: a pointer lists
// a handful, and a range counts as one.
constexpr uint32_t max_usages = 16;

constexpr uint8_t item_long = 0xFE;
enum item_type : uint8_t { type_main = 0, type_global = 1, type_local = 2 };

constexpr uint8_t main_input = 0x8, main_collection = 0xA, main_end_collection = 0xC;
constexpr uint8_t global_usage_page = 0x0, global_logical_minimum = 0x1, global_logical_maximum = 0x2;
constexpr uint8_t global_report_size = 0x7, global_report_id = 0x8, global_report_count = 0x9;
constexpr uint8_t global_push = 0xA, global_pop = 0xB;
constexpr uint8_t local_usage = 0x0, local_usage_minimum = 0x1, local_usage_maximum = 0x2;

constexpr uint32_t input_constant = 1 << 0, input_variable = 1 << 1, input_relative = 1 << 2;

constexpr uint32_t usage_x = 0x00010030, usage_y = 0x00010031, usage_wheel = 0x00010038;
constexpr uint32_t page_button = 0x0009;

struct globals {
    uint32_t usage_page;
    int32_t logical_minimum, logical_maximum;
    uint32_t report_size, report_count, report_id;
};

// A usage or a range, as written: a 4-byte usage names its own page, a
// shorter one takes the page in force at the main item.
struct usage_entry {
    uint32_t first, last;
    uint8_t first_own_page, last_own_page;
};

struct locals {
    usage_entry usages[max_usages];
    uint32_t count;
    uint32_t pending_minimum;  // a Usage Minimum waiting for its Maximum
    uint8_t pending_own_page, pending;
};

uint32_t full_usage(uint32_t value, uint8_t own_page, uint32_t page) {
    return own_page ? value : (page << 16 | (value & 0xFFFF));
}

// The usage of field index of a main item: the listed usages in turn, a
// range giving one usage a field, and the last usage for the fields past
// them; 0 when none was listed.
uint32_t usage_of(const locals &l, uint32_t page, uint32_t index) {
    uint32_t last = 0;
    for (uint32_t i = 0; i < l.count; ++i) {
        const uint32_t first = full_usage(l.usages[i].first, l.usages[i].first_own_page, page);
        last = full_usage(l.usages[i].last, l.usages[i].last_own_page, page);
        if (last < first) last = first;  // a range upside down is its minimum alone
        const uint32_t span = last - first;
        if (index <= span) return first + index;
        index -= span + 1;
    }
    return last;
}

void add_usage(locals &l, uint32_t first, uint8_t first_own, uint32_t last, uint8_t last_own) {
    if (l.count < max_usages) l.usages[l.count++] = {first, last, first_own, last_own};
}

// What one walk looks for: the report of the first X (target < 0), or the
// fields of report target.
struct walk_result {
    int32_t found_id;  // the first X's report, -1 when none
    uint32_t bits;     // the target report's length, its ID byte included
    pkr_hid_pointer pointer;
};

void take(pkr_hid_field &field, uint32_t bit, const globals &g, uint32_t flags) {
    if (field.size) return;  // the first of a usage counts
    field = {static_cast<uint16_t>(bit), static_cast<uint8_t>(g.report_size),
             static_cast<uint8_t>((flags & input_relative) ? 1 : 0), g.logical_minimum, g.logical_maximum};
}

// One Input item of the target report: refuses a data field over 32 bits
// and a report running past max_bits, and takes the pointer's fields.
bool input_fields(const globals &g, const locals &l, uint32_t flags, walk_result &r) {
    const uint64_t bits = static_cast<uint64_t>(g.report_count) * g.report_size;
    const bool data = !(flags & input_constant);
    if (data && g.report_size > 32) return false;
    if (r.bits + bits > max_bits) return false;
    if (data && (flags & input_variable) && g.report_size) {
        pkr_hid_pointer &p = r.pointer;
        for (uint32_t i = 0; i < g.report_count; ++i) {
            const uint32_t usage = usage_of(l, g.usage_page, i);
            const uint32_t bit = r.bits + i * g.report_size;
            if (usage == usage_x) take(p.x, bit, g, flags);
            if (usage == usage_y) take(p.y, bit, g, flags);
            if (usage == usage_wheel && (flags & input_relative)) take(p.wheel, bit, g, flags);
            const uint32_t button = usage & 0xFFFF;
            if (usage >> 16 == page_button && button >= 1 && button <= pkr_hid_max_buttons) {
                take(p.buttons[button - 1], bit, g, flags);
            }
        }
    }
    r.bits += static_cast<uint32_t>(bits);
    return true;
}

// Whether one of the first fields of an Input item is a data X.
bool names_x(const globals &g, const locals &l, uint32_t flags) {
    if ((flags & input_constant) || !(flags & input_variable) || g.report_size == 0) return false;
    // A field past max_bits could not be kept anyway.
    const uint32_t fields = g.report_count < max_bits ? g.report_count : max_bits;
    for (uint32_t i = 0; i < fields; ++i) {
        if (usage_of(l, g.usage_page, i) == usage_x) return true;
    }
    return false;
}

// One pass over the descriptor. False for a descriptor the walk refuses.
bool walk(const uint8_t *d, uint32_t size, int32_t target, walk_result &r) {
    globals g{};
    globals stack[max_pushes];
    uint32_t pushes = 0, depth = 0;
    locals l{};
    r.bits = target > 0 ? 8 : 0;
    for (uint32_t at = 0; at < size;) {
        const uint8_t prefix = d[at];
        if (prefix == item_long) {
            // Long items carry nothing a pointer uses: skipped whole.
            if (size - at < 3 || size - at - 3 < d[at + 1]) return false;
            at += 3 + d[at + 1];
            continue;
        }
        const uint32_t length = (prefix & 3) == 3 ? 4 : prefix & 3;
        if (size - at - 1 < length) return false;
        uint32_t u = 0;
        for (uint32_t i = 0; i < length; ++i) u |= static_cast<uint32_t>(d[at + 1 + i]) << (8 * i);
        // The same data read as signed: the top bit of its last byte is the sign.
        int32_t s = static_cast<int32_t>(u);
        if (length == 1) s = static_cast<int8_t>(u);
        if (length == 2) s = static_cast<int16_t>(u);
        at += 1 + length;
        const uint8_t type = (prefix >> 2) & 3, tag = prefix >> 4;

        if (type == type_main) {
            if (tag == main_input) {
                if (target < 0 && r.found_id < 0 && names_x(g, l, u)) r.found_id = static_cast<int32_t>(g.report_id);
                if (target >= 0 && g.report_id == static_cast<uint32_t>(target) && !input_fields(g, l, u, r)) {
                    return false;
                }
            } else if (tag == main_collection) {
                if (++depth > max_depth) return false;
            } else if (tag == main_end_collection) {
                if (depth == 0) return false;
                --depth;
            }
            l = locals{};  // every main item ends its locals
        } else if (type == type_global) {
            switch (tag) {
                case global_usage_page: g.usage_page = u & 0xFFFF; break;
                case global_logical_minimum: g.logical_minimum = s; break;
                case global_logical_maximum: g.logical_maximum = s; break;
                case global_report_size: g.report_size = u; break;
                case global_report_count: g.report_count = u; break;
                case global_report_id:
                    if (u == 0 || u > 255) return false;
                    g.report_id = u;
                    break;
                case global_push:
                    if (pushes == max_pushes) return false;
                    stack[pushes++] = g;
                    break;
                case global_pop:
                    if (pushes == 0) return false;
                    g = stack[--pushes];
                    break;
                default: break;
            }
        } else if (type == type_local) {
            const uint8_t own_page = length == 4;
            if (tag == local_usage) {
                add_usage(l, u, own_page, u, own_page);
            } else if (tag == local_usage_minimum) {
                l.pending_minimum = u;
                l.pending_own_page = own_page;
                l.pending = 1;
            } else if (tag == local_usage_maximum && l.pending) {
                add_usage(l, l.pending_minimum, l.pending_own_page, u, own_page);
                l.pending = 0;
            }
        }
    }
    return depth == 0;
}

// An axis the mapping can divide by: an absolute one needs a range.
bool axis_sound(const pkr_hid_field &f) {
    return f.size && (f.relative ? f.minimum <= f.maximum : f.minimum < f.maximum);
}

// Reads a field's bits, little-endian from its bit offset, as a signed
// value when its logical minimum is negative.
int64_t field_value(const pkr_hid_field &f, const uint8_t *report) {
    const uint32_t first = f.bit / 8, last = (f.bit + f.size - 1) / 8;
    uint64_t v = 0;
    for (uint32_t i = first; i <= last; ++i) v |= static_cast<uint64_t>(report[i]) << (8 * (i - first));
    v = (v >> (f.bit % 8)) & ((uint64_t{1} << f.size) - 1);
    if (f.minimum < 0 && (v >> (f.size - 1) & 1)) return static_cast<int64_t>(v) - (int64_t{1} << f.size);
    return static_cast<int64_t>(v);
}

int64_t clamped(const pkr_hid_field &f, const uint8_t *report) {
    const int64_t v = field_value(f, report);
    return v < f.minimum ? f.minimum : v > f.maximum ? f.maximum : v;
}

// offset * extent / span, truncated, for offset <= span and span > 0:
// bit by bit, since the kernel has no 64-bit division routine.
uint32_t scale(uint32_t offset, uint32_t span, uint32_t extent) {
    const uint64_t n = static_cast<uint64_t>(offset) * extent;
    uint32_t q = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const uint32_t t = q | (uint32_t{1} << bit);
        if (static_cast<uint64_t>(t) * span <= n) q = t;
    }
    return q;
}

int32_t screen(const pkr_hid_field &f, const uint8_t *report, int32_t extent) {
    const int64_t v = clamped(f, report);
    const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(f.maximum) - f.minimum);
    const uint32_t offset = static_cast<uint32_t>(v - f.minimum);
    return static_cast<int32_t>(scale(offset, span, static_cast<uint32_t>(extent - 1)));
}

}  // namespace

int pkr_hid_parse_pointer(const uint8_t *descriptor, uint32_t size, pkr_hid_pointer *out) {
    if (!descriptor) return 0;
    walk_result find{};
    find.found_id = -1;
    if (!walk(descriptor, size, -1, find) || find.found_id < 0) return 0;
    walk_result r{};
    r.found_id = -1;
    if (!walk(descriptor, size, find.found_id, r)) return 0;
    pkr_hid_pointer &p = r.pointer;
    if (!axis_sound(p.x) || !axis_sound(p.y) || p.x.relative != p.y.relative) return 0;
    if (p.wheel.size && !axis_sound(p.wheel)) p.wheel = {};
    p.report_id = static_cast<uint8_t>(find.found_id);
    p.report_bytes = static_cast<uint8_t>((r.bits + 7) / 8);
    *out = p;
    return 1;
}

int pkr_hid_pointer_report(const pkr_hid_pointer *p, const uint8_t *report, uint32_t length, int32_t w, int32_t h,
                           pkr_hid_pointer_event *out) {
    if (!p || !report || w < 1 || h < 1 || length < p->report_bytes || p->report_bytes == 0) return 0;
    if (p->report_id && report[0] != p->report_id) return 0;
    pkr_hid_pointer_event e{};
    for (uint32_t i = 0; i < pkr_hid_max_buttons; ++i) {
        if (p->buttons[i].size && field_value(p->buttons[i], report) != 0) e.buttons |= static_cast<uint8_t>(1 << i);
    }
    if (p->wheel.size) e.wheel = static_cast<int32_t>(clamped(p->wheel, report));
    if (p->x.relative) {
        e.dx = static_cast<int32_t>(clamped(p->x, report));
        e.dy = static_cast<int32_t>(clamped(p->y, report));
    } else {
        e.absolute = 1;
        e.x = screen(p->x, report, w);
        e.y = screen(p->y, report, h);
    }
    *out = e;
    return 1;
}

void pkr_hid_ps2_packet(const pkr_hid_pointer_event *event, uint8_t packet[3]) {
    const int64_t dx = event->dx < -256 ? -256 : event->dx > 255 ? 255 : event->dx;
    const int64_t down = event->dy;  // wide, so the most negative move turns up
    const int64_t up = -down < -256 ? -256 : -down > 255 ? 255 : -down;
    packet[0] = static_cast<uint8_t>(0x08 | (event->buttons & 0x07) | (dx < 0 ? 0x10 : 0) | (up < 0 ? 0x20 : 0));
    packet[1] = static_cast<uint8_t>(dx & 0xFF);
    packet[2] = static_cast<uint8_t>(up & 0xFF);
}
