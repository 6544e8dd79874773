// FAT12/16/32: mounting, the label, walking chains and directories, reading
// a file and the ordered save. Every loop over a chain or a directory is
// bounded by the volume's cluster count.
#include "pkr_fat.h"

namespace {

constexpr uint8_t attr_read_only = 0x01, attr_volume = 0x08, attr_dir = 0x10, attr_archive = 0x20;
constexpr uint8_t attr_lfn = 0x0F;
constexpr uint8_t case_lower_base = 0x08, case_lower_ext = 0x10;
constexpr uint32_t entries_per_sector = pkr_sector_bytes / sizeof(fat_dirent);
constexpr uint32_t no_sector = 0xFFFFFFFFu;
// The cluster counts that decide the FAT type: below 4085 FAT12, below 65525 FAT16.
constexpr uint32_t fat12_below = 4085, fat16_below = 65525;
// Directories hold at most 65536 entries (2 MiB), which bounds their walk too.
constexpr uint32_t max_dir_sectors = 65536 / entries_per_sector;

// ---- sectors of the volume ----------------------------------------------------

int vol_read(pkr_fat_volume *v, uint32_t lba, uint32_t count, uint8_t *out) {
    if (lba >= v->sectors || count > v->sectors - lba) return pkr_fs_corrupt;
    return v->disk->read(v->disk->ctx, v->first + lba, count, out) == 0 ? pkr_fs_ok : pkr_fs_io_error;
}

int vol_write(pkr_fat_volume *v, uint32_t lba, uint32_t count, const uint8_t *in) {
    if (v->disk->read_only) return pkr_fs_read_only;
    if (lba >= v->sectors || count > v->sectors - lba) return pkr_fs_corrupt;
    if (v->cache_lba >= lba && v->cache_lba - lba < count) v->cache_lba = no_sector;
    return v->disk->write(v->disk->ctx, v->first + lba, count, in) == 0 ? pkr_fs_ok : pkr_fs_io_error;
}

int vol_sync(pkr_fat_volume *v) { return v->disk->sync(v->disk->ctx) == 0 ? pkr_fs_ok : pkr_fs_io_error; }

uint32_t cluster_lba(const pkr_fat_volume *v, uint32_t cluster) {
    return v->data_start + (cluster - 2) * v->cluster_sectors;
}

bool in_range(const pkr_fat_volume *v, uint32_t cluster) { return cluster >= 2 && cluster - 2 < v->clusters; }

// ---- the FAT ----------------------------------------------------------------------

uint32_t entry_offset(const pkr_fat_volume *v, uint32_t cluster) {
    return v->type == 12 ? cluster + cluster / 2 : cluster * (v->type / 8);
}
uint32_t entry_bytes(const pkr_fat_volume *v) { return v->type == 32 ? 4 : 2; }

// A FAT12 entry whose two bytes lie in two sectors.
bool straddles(const pkr_fat_volume *v, uint32_t cluster) {
    return v->type == 12 && entry_offset(v, cluster) % pkr_sector_bytes == pkr_sector_bytes - 1;
}

int fat_byte(pkr_fat_volume *v, uint32_t offset, uint8_t *out) {
    const uint32_t lba = v->fat_start + v->read_fat * v->fat_sectors + offset / pkr_sector_bytes;
    if (v->cache_lba != lba) {
        v->cache_lba = no_sector;
        const int r = vol_read(v, lba, 1, v->fat_cache);
        if (r != pkr_fs_ok) return r;
        v->cache_lba = lba;
    }
    *out = v->fat_cache[offset % pkr_sector_bytes];
    return pkr_fs_ok;
}

int fat_get(pkr_fat_volume *v, uint32_t cluster, uint32_t *value) {
    const uint32_t offset = entry_offset(v, cluster);
    uint8_t b[4] = {};
    for (uint32_t i = 0; i < entry_bytes(v); ++i) {
        const int r = fat_byte(v, offset + i, &b[i]);
        if (r != pkr_fs_ok) return r;
    }
    const uint32_t raw = b[0] | b[1] << 8 | static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    if (v->type == 12) *value = cluster & 1 ? raw >> 4 : raw & 0xFFF;
    else if (v->type == 16) *value = raw;
    else *value = raw & 0x0FFFFFFF;
    return pkr_fs_ok;
}

uint32_t end_of_chain(const pkr_fat_volume *v) {
    return v->type == 12 ? 0xFFF : v->type == 16 ? 0xFFFF : 0x0FFFFFFF;
}
bool is_end(const pkr_fat_volume *v, uint32_t value) { return value >= (end_of_chain(v) & ~7u); }

// The cluster after `cluster` in its chain: 0 at the chain's end,
// pkr_fs_bad_chain for a free, reserved, bad or out-of-range link.
int chain_next(pkr_fat_volume *v, uint32_t cluster, uint32_t *next) {
    uint32_t value;
    const int r = fat_get(v, cluster, &value);
    if (r != pkr_fs_ok) return r;
    if (is_end(v, value)) *next = 0;
    else if (in_range(v, value)) *next = value;
    else return pkr_fs_bad_chain;
    return pkr_fs_ok;
}

// Walks the whole chain from start: *length clusters, ending in an end mark
// within the cluster count (a longer walk is a loop).
int chain_length(pkr_fat_volume *v, uint32_t start, uint32_t *length) {
    *length = 0;
    if (start == 0) return pkr_fs_ok;
    if (!in_range(v, start)) return pkr_fs_bad_chain;
    for (uint32_t c = start, n = 1;; ++n) {
        if (n > v->clusters) return pkr_fs_bad_chain;
        uint32_t next;
        const int r = chain_next(v, c, &next);
        if (r != pkr_fs_ok) return r;
        if (next == 0) {
            *length = n;
            return pkr_fs_ok;
        }
        c = next;
    }
}

// Puts `value` into the bytes of cluster's entry that fall in FAT sector
// `sector` (a FAT12 entry may have only one of its two bytes there).
void put_entry(const pkr_fat_volume *v, uint8_t *buf, uint32_t sector, uint32_t cluster, uint32_t value) {
    const uint32_t offset = entry_offset(v, cluster);
    for (uint32_t i = 0; i < entry_bytes(v); ++i) {
        if ((offset + i) / pkr_sector_bytes != sector) continue;
        uint8_t &b = buf[(offset + i) % pkr_sector_bytes];
        if (v->type == 12) {
            if (cluster & 1) b = i == 0 ? static_cast<uint8_t>((b & 0x0F) | (value & 0x0F) << 4)
                                        : static_cast<uint8_t>(value >> 4);
            else b = i == 0 ? static_cast<uint8_t>(value) : static_cast<uint8_t>((b & 0xF0) | ((value >> 8) & 0x0F));
        } else if (v->type == 32 && i == 3) {
            b = static_cast<uint8_t>((b & 0xF0) | ((value >> 24) & 0x0F));  // the top four bits are reserved
        } else {
            b = static_cast<uint8_t>(value >> (8 * i));
        }
    }
}

// Writes link[i] into the entry of chain[i] for i < n, in every FAT copy,
// one FAT sector at a time from the highest sector down. A save's new
// clusters are allocated in rising order and each links to a higher one, so
// whatever prefix of these writes reaches the medium, every written entry
// leads through written entries to its end mark: a torn state holds only
// lost chains, none linking to a free cluster that a later save could hand
// out (and a repair tool then join to a live file).
int fat_write_entries(pkr_fat_volume *v, uint32_t n) {
    for (uint32_t copy = 0; copy < v->fat_count; ++copy) {
        if (!v->mirrored && copy != v->read_fat) continue;
        uint32_t below = 0xFFFFFFFFu;  // sectors at or above it are done
        for (;;) {
            uint32_t sector = 0;
            bool any = false;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t off = entry_offset(v, v->chain[i]);
                const uint32_t touched[2] = {off / pkr_sector_bytes, (off + entry_bytes(v) - 1) / pkr_sector_bytes};
                for (uint32_t s : touched) {
                    if (s < below && (!any || s > sector)) sector = s, any = true;
                }
            }
            if (!any) break;
            const uint32_t lba = v->fat_start + copy * v->fat_sectors + sector;
            int r = vol_read(v, lba, 1, v->sector);
            if (r != pkr_fs_ok) return r;
            for (uint32_t i = 0; i < n; ++i) put_entry(v, v->sector, sector, v->chain[i], v->link[i]);
            r = vol_write(v, lba, 1, v->sector);
            if (r != pkr_fs_ok) return r;
            below = sector;
        }
    }
    return pkr_fs_ok;
}

// Frees chain[0..n), a piece of one chain in its order, in every FAT copy:
// each sector write frees the next run of the chain, so a cut leaves the
// rest of it a whole chain ending in its end mark. A FAT12 entry that
// straddles two sectors (other systems allocate those) takes two writes;
// its high half goes first, so between them it holds only its old low bits,
// a link below 256 inside the volume, never an out-of-range value.
int fat_free_in_order(pkr_fat_volume *v, uint32_t n) {
    for (uint32_t copy = 0; copy < v->fat_count; ++copy) {
        if (!v->mirrored && copy != v->read_fat) continue;
        const uint32_t base = v->fat_start + copy * v->fat_sectors;
        for (uint32_t i = 0; i < n;) {
            const uint32_t off = entry_offset(v, v->chain[i]);
            const uint32_t low = off / pkr_sector_bytes, high = (off + entry_bytes(v) - 1) / pkr_sector_bytes;
            const uint32_t order[2] = {high, low};
            const uint32_t writes = low == high ? 1 : 2;
            uint32_t next = i + 1;
            for (uint32_t w = 0; w < writes; ++w) {
                int r = vol_read(v, base + order[w], 1, v->sector);
                if (r != pkr_fs_ok) return r;
                put_entry(v, v->sector, order[w], v->chain[i], 0);
                // The run of following entries wholly in this sector goes too.
                if (writes == 1) {
                    for (; next < n; ++next) {
                        const uint32_t o = entry_offset(v, v->chain[next]);
                        if (o / pkr_sector_bytes != low || (o + entry_bytes(v) - 1) / pkr_sector_bytes != low) break;
                        put_entry(v, v->sector, low, v->chain[next], 0);
                    }
                }
                r = vol_write(v, base + order[w], 1, v->sector);
                if (r != pkr_fs_ok) return r;
            }
            i = next;
        }
    }
    return pkr_fs_ok;
}

// Finds n free clusters in rising order from the search hint (wrapping once)
// into chain[first..first+n). On FAT12 clusters whose entry straddles two FAT
// sectors are never taken: their entry could not be written in one sector
// write, and a cut between its halves would leave a link to anywhere.
int allocate(pkr_fat_volume *v, uint32_t first, uint32_t n) {
    uint32_t found = 0;
    uint32_t c = in_range(v, v->next_free) ? v->next_free : 2;
    for (uint32_t step = 0; step < v->clusters && found < n; ++step) {
        uint32_t value;
        const int r = fat_get(v, c, &value);
        if (r != pkr_fs_ok) return r;
        if (value == 0 && !straddles(v, c)) v->chain[first + found++] = c;
        c = c + 1 < v->clusters + 2 ? c + 1 : 2;
    }
    if (found < n) return pkr_fs_full;
    // A wrap puts low clusters after high ones; the links must rise (see
    // fat_write_entries), so sort the few taken.
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t k = i; k > 0 && v->chain[first + k - 1] > v->chain[first + k]; --k) {
            const uint32_t t = v->chain[first + k];
            v->chain[first + k] = v->chain[first + k - 1];
            v->chain[first + k - 1] = t;
        }
    }
    v->next_free = v->chain[first + n - 1] + 1;
    return pkr_fs_ok;
}

// ---- directories --------------------------------------------------------------------

// A directory's sectors in order: the fixed FAT12/16 root, or a chain.
struct dir_walk {
    uint32_t cluster;  // 0: the fixed root
    uint32_t index;    // sectors handed out so far
    uint32_t next;     // the cluster after this one, 0 at the end
};

// The next sector of the directory into *lba; *lba = no_sector at its end.
// Each cluster's FAT entry is read on entering it, so a directory whose
// chain runs into a free cluster is corrupt, not a cluster to hand out.
int dir_next(pkr_fat_volume *v, dir_walk *w, uint32_t *lba) {
    if (w->cluster == 0) {
        *lba = w->index < v->root_sectors ? v->root_start + w->index++ : no_sector;
        return pkr_fs_ok;
    }
    if (w->index >= max_dir_sectors) return pkr_fs_bad_chain;
    if (w->index % v->cluster_sectors == 0) {
        if (w->index > 0) {
            if (w->next == 0) {
                *lba = no_sector;
                return pkr_fs_ok;
            }
            w->cluster = w->next;
        }
        if (!in_range(v, w->cluster)) return pkr_fs_bad_chain;
        const int r = chain_next(v, w->cluster, &w->next);
        if (r != pkr_fs_ok) return r;
    }
    *lba = cluster_lba(v, w->cluster) + w->index++ % v->cluster_sectors;
    return pkr_fs_ok;
}

dir_walk dir_start(const pkr_fat_volume *v, uint32_t cluster) {
    return dir_walk{cluster == 0 && v->type == 32 ? v->root_cluster : cluster, 0, 0};
}

uint32_t entry_cluster(const pkr_fat_volume *v, const fat_dirent &e) {
    return e.cluster_lo | (v->type == 32 ? static_cast<uint32_t>(e.cluster_hi) << 16 : 0);
}

// Where an entry sits: its sector and its slot in it.
struct dir_place {
    uint32_t lba;  // no_sector: none
    uint32_t slot;
};

struct dir_search {
    dir_place found;  // the entry named, or none
    dir_place free;   // the first slot a new entry may take, or none
    fat_dirent entry;
};

// Looks for the short name in the directory starting at cluster (0: the
// root). A free slot right after a live long-name entry is not offered: a
// new short entry there would seem to own that orphan name.
int dir_find(pkr_fat_volume *v, uint32_t cluster, const uint8_t *name, dir_search *out) {
    out->found = dir_place{no_sector, 0};
    out->free = dir_place{no_sector, 0};
    dir_walk w = dir_start(v, cluster);
    bool after_lfn = false;
    for (;;) {
        uint32_t lba;
        int r = dir_next(v, &w, &lba);
        if (r != pkr_fs_ok) return r;
        if (lba == no_sector) return pkr_fs_ok;
        r = vol_read(v, lba, 1, v->sector);
        if (r != pkr_fs_ok) return r;
        for (uint32_t i = 0; i < entries_per_sector; ++i) {
            fat_dirent e;
            __builtin_memcpy(&e, v->sector + i * sizeof e, sizeof e);
            if (e.name[0] == 0x00 || e.name[0] == 0xE5) {
                if (out->free.lba == no_sector && !after_lfn) out->free = dir_place{lba, i};
                if (e.name[0] == 0x00) return pkr_fs_ok;  // the end mark: every slot after is free
                after_lfn = false;
                continue;
            }
            after_lfn = e.attr == attr_lfn;
            if (e.attr == attr_lfn || (e.attr & attr_volume)) continue;
            if (name && __builtin_memcmp(e.name, name, 11) == 0) {
                out->found = dir_place{lba, i};
                out->entry = e;
                return pkr_fs_ok;
            }
        }
    }
}

// The punctuation short names allow besides letters and digits.
bool short_name_symbol(char ch) {
    for (const char *p = "!#$%&'()-@^_`{}~"; *p; ++p)
        if (*p == ch) return true;
    return false;
}

// One path component as an 8.3 name with its case flags; false when it
// cannot be one (empty, too long, a character short names do not allow, or
// mixed case that the flags cannot show).
bool short_name(const char *s, uint32_t n, uint8_t name[11], uint8_t *flags) {
    __builtin_memset(name, ' ', 11);
    *flags = 0;
    uint32_t part = 0, at = 0;
    bool lower[2] = {}, upper[2] = {};
    for (uint32_t i = 0; i < n; ++i) {
        char ch = s[i];
        if (ch == '.') {
            if (part == 1 || at == 0) return false;
            part = 1, at = 0;
            continue;
        }
        if (at >= (part == 0 ? 8u : 3u)) return false;
        if (ch >= 'a' && ch <= 'z') lower[part] = true, ch = static_cast<char>(ch - 'a' + 'A');
        else if (ch >= 'A' && ch <= 'Z') upper[part] = true;
        else if (!(ch >= '0' && ch <= '9') && !short_name_symbol(ch)) return false;
        name[(part == 0 ? 0 : 8) + at++] = static_cast<uint8_t>(ch);
    }
    if (n == 0 || name[0] == ' ' || (part == 1 && at == 0)) return false;
    if ((lower[0] && upper[0]) || (lower[1] && upper[1])) return false;
    *flags = static_cast<uint8_t>((lower[0] ? case_lower_base : 0) | (lower[1] ? case_lower_ext : 0));
    return true;
}

// "dir/name.ext" or "name.ext" (a leading '/' allowed) into its names.
struct parsed_path {
    bool in_dir;
    uint8_t dir[11], dir_flags;
    uint8_t file[11], file_flags;
};

bool parse_path(const char *path, parsed_path *p) {
    if (*path == '/') ++path;
    uint32_t n = 0, slash = no_sector;
    for (; path[n]; ++n) {
        if (n > 24) return false;
        if (path[n] == '/') {
            if (slash != no_sector) return false;
            slash = n;
        }
    }
    p->in_dir = slash != no_sector;
    if (!p->in_dir) return short_name(path, n, p->file, &p->file_flags);
    return short_name(path, slash, p->dir, &p->dir_flags) &&
           short_name(path + slash + 1, n - slash - 1, p->file, &p->file_flags);
}

// Resolves the directory part: *cluster 0 for the root; pkr_fs_missing when
// the directory is not there.
int find_dir(pkr_fat_volume *v, const parsed_path &p, uint32_t *cluster, dir_search *s) {
    *cluster = 0;
    if (!p.in_dir) return pkr_fs_ok;
    const int r = dir_find(v, 0, p.dir, s);
    if (r != pkr_fs_ok) return r;
    if (s->found.lba == no_sector || !(s->entry.attr & attr_dir)) return pkr_fs_missing;
    *cluster = entry_cluster(v, s->entry);
    return in_range(v, *cluster) ? pkr_fs_ok : pkr_fs_bad_chain;
}

bool label_at(const uint8_t *boot, uint32_t at) {
    return boot[at - 5] == 0x29 && __builtin_memcmp(boot + at, "PELKOR     ", 11) == 0;
}

}  // namespace

// ---- mounting ----------------------------------------------------------------------

namespace {

struct geometry {
    uint32_t type, total, fat_size, root_sectors, data_start, clusters;
};

bool boot_geometry(const uint8_t *sector, uint32_t sectors, geometry *g) {
    fat_bpb b;
    __builtin_memcpy(&b, sector, sizeof b);
    if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
    if (b.jump[0] != 0xEB && b.jump[0] != 0xE9) return false;
    if (b.bytes_per_sector != pkr_sector_bytes) return false;
    const uint32_t spc = b.sectors_per_cluster;
    if (spc == 0 || (spc & (spc - 1)) != 0) return false;
    if (b.reserved_sectors == 0 || b.fat_count == 0 || b.fat_count > 4 || b.media < 0xF0) return false;
    fat32_ext x;
    __builtin_memcpy(&x, sector + sizeof b, sizeof x);
    const bool fat32_layout = b.fat_size16 == 0;
    g->total = b.total16 != 0 ? b.total16 : b.total32;
    g->fat_size = fat32_layout ? x.fat_size32 : b.fat_size16;
    if (g->total == 0 || g->total > sectors || g->fat_size == 0) return false;
    if (fat32_layout != (b.root_entries == 0)) return false;
    g->root_sectors = (b.root_entries * 32u + pkr_sector_bytes - 1) / pkr_sector_bytes;
    const uint64_t data = b.reserved_sectors + static_cast<uint64_t>(b.fat_count) * g->fat_size + g->root_sectors;
    if (data >= g->total) return false;
    g->data_start = static_cast<uint32_t>(data);
    g->clusters = (g->total - g->data_start) / spc;
    if (g->clusters == 0) return false;
    g->type = g->clusters < fat12_below ? 12 : g->clusters < fat16_below ? 16 : 32;
    // The layout must be the one the cluster count calls for, and each FAT
    // must hold an entry for every cluster.
    if (fat32_layout != (g->type == 32)) return false;
    const uint64_t entries = static_cast<uint64_t>(g->clusters) + 2;
    const uint64_t need = g->type == 12 ? (entries * 3 + 1) / 2 : entries * (g->type / 8);
    if (need > static_cast<uint64_t>(g->fat_size) * pkr_sector_bytes) return false;
    if (g->type == 32 && (x.fs_version != 0 || x.root_cluster < 2 || x.root_cluster - 2 >= g->clusters)) return false;
    return true;
}

}  // namespace

bool pkr_fat_boot_valid(const uint8_t *sector, uint32_t sectors) {
    geometry g;
    return boot_geometry(sector, sectors, &g);
}

int pkr_fat_mount(pkr_fat_volume *v, const pkr_disk *disk, uint32_t first, uint32_t sectors) {
    v->disk = disk;
    v->first = first;
    v->sectors = sectors;
    v->cache_lba = no_sector;
    v->type = 0;
    int r = vol_read(v, 0, 1, v->sector);
    if (r != pkr_fs_ok) return r;
    geometry g;
    if (!boot_geometry(v->sector, sectors, &g)) return pkr_fs_corrupt;
    fat_bpb b;
    fat32_ext x;
    __builtin_memcpy(&b, v->sector, sizeof b);
    __builtin_memcpy(&x, v->sector + sizeof b, sizeof x);
    v->sectors = g.total;
    v->type = static_cast<uint8_t>(g.type);
    v->fat_count = b.fat_count;
    v->cluster_sectors = b.sectors_per_cluster;
    v->fat_start = b.reserved_sectors;
    v->fat_sectors = g.fat_size;
    v->root_start = b.reserved_sectors + b.fat_count * g.fat_size;
    v->root_sectors = g.root_sectors;
    v->data_start = g.data_start;
    v->clusters = g.clusters;
    v->read_fat = 0;
    v->mirrored = true;
    v->root_cluster = 0;
    v->fsinfo = 0;
    v->next_free = 2;
    if (g.type == 32) {
        v->root_cluster = x.root_cluster;
        if (x.ext_flags & 0x80) {
            v->mirrored = false;
            v->read_fat = x.ext_flags & 0x0F;
            if (v->read_fat >= v->fat_count) return pkr_fs_corrupt;
        }
        if (x.fsinfo_sector >= 1 && x.fsinfo_sector < b.reserved_sectors) {
            r = vol_read(v, x.fsinfo_sector, 1, v->sector);
            if (r != pkr_fs_ok) return r;
            fat_fsinfo f;
            __builtin_memcpy(&f, v->sector, sizeof f);
            if (f.lead_signature == 0x41615252 && f.signature == 0x61417272 && f.trail_signature == 0xAA550000) {
                v->fsinfo = x.fsinfo_sector;
                if (in_range(v, f.next_free)) v->next_free = f.next_free;
            }
        }
    }
    // The first FAT entry repeats the media byte; anything else is not a FAT.
    uint32_t media;
    r = fat_get(v, 0, &media);
    if (r != pkr_fs_ok) return r;
    if ((media & 0xFF) != b.media) return pkr_fs_corrupt;
    return pkr_fs_ok;
}

int pkr_fat_volume_label(pkr_fat_volume *v, char label[12]) {
    int r = vol_read(v, 0, 1, v->sector);
    if (r != pkr_fs_ok) return r;
    const uint32_t at = v->type == 32 ? 71 : 43;
    const bool boot_label = v->sector[at - 5] == 0x29;
    __builtin_memcpy(label, boot_label ? reinterpret_cast<const char *>(v->sector + at) : "NO NAME    ", 11);
    label[11] = 0;
    dir_walk w = dir_start(v, 0);
    for (;;) {
        uint32_t lba;
        r = dir_next(v, &w, &lba);
        if (r != pkr_fs_ok) return r;
        if (lba == no_sector) return pkr_fs_ok;
        r = vol_read(v, lba, 1, v->sector);
        if (r != pkr_fs_ok) return r;
        for (uint32_t i = 0; i < entries_per_sector; ++i) {
            const uint8_t *e = v->sector + i * sizeof(fat_dirent);
            if (e[0] == 0x00) return pkr_fs_ok;
            if (e[0] == 0xE5 || e[11] == attr_lfn || !(e[11] & attr_volume)) continue;
            __builtin_memcpy(label, e, 11);
            return pkr_fs_ok;
        }
    }
}

int pkr_fat_find(pkr_fat_volume *v, const pkr_disk *disk) {
    pkr_part_list list;
    int r = pkr_part_scan(disk, v->sector, &list);
    if (r != pkr_fs_ok) return r;
    uint32_t labelled = 0, sound = 0, chosen = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const pkr_part &p = list.part[i];
        r = pkr_fat_mount(v, disk, p.first, p.sectors);
        if (r == pkr_fs_io_error) return r;
        if (r == pkr_fs_ok) {
            char label[12];
            r = pkr_fat_volume_label(v, label);
            if (r == pkr_fs_io_error) return r;
            if (r == pkr_fs_ok) {
                if (__builtin_memcmp(label, "PELKOR     ", 11) == 0) ++labelled, ++sound, chosen = i;
                continue;
            }
        }
        // Malformed, but the boot sector names it ours: it counts, so a
        // damaged save volume is reported, not silently passed over.
        if (vol_read(v, 0, 1, v->sector) == pkr_fs_ok && (label_at(v->sector, 43) || label_at(v->sector, 71)))
            ++labelled;
    }
    v->type = 0;
    if (labelled == 0) return pkr_fs_no_volume;
    if (labelled > 1) return pkr_fs_two_volumes;
    if (sound == 0) return pkr_fs_corrupt;
    r = pkr_fat_mount(v, disk, list.part[chosen].first, list.part[chosen].sectors);
    v->source = list.part[chosen].source;
    v->index = list.part[chosen].index;
    return r;
}

// ---- reading ------------------------------------------------------------------------

int pkr_fat_read(pkr_fat_volume *v, const char *path, uint8_t *out, uint32_t capacity, uint32_t *size) {
    *size = 0;
    if (v->type == 0) return pkr_fs_corrupt;
    v->cache_lba = no_sector;  // each call reads the FAT afresh
    parsed_path p;
    if (!parse_path(path, &p)) return pkr_fs_missing;
    dir_search s;
    uint32_t dir;
    int r = find_dir(v, p, &dir, &s);
    if (r != pkr_fs_ok) return r;
    r = dir_find(v, dir, p.file, &s);
    if (r != pkr_fs_ok) return r;
    if (s.found.lba == no_sector || (s.entry.attr & attr_dir)) return pkr_fs_missing;
    *size = s.entry.size;
    if (s.entry.size > capacity) return pkr_fs_too_long;
    const uint32_t start = entry_cluster(v, s.entry);
    uint32_t length;
    r = chain_length(v, start, &length);
    if (r != pkr_fs_ok) return r;
    const uint32_t cluster_bytes = v->cluster_sectors * pkr_sector_bytes;
    if (static_cast<uint64_t>(length) * cluster_bytes < s.entry.size) return pkr_fs_bad_chain;
    uint32_t done = 0;
    for (uint32_t c = start; done < s.entry.size;) {
        const uint32_t lba = cluster_lba(v, c);
        const uint32_t left = s.entry.size - done;
        const uint32_t whole = (left < cluster_bytes ? left : cluster_bytes) / pkr_sector_bytes;
        if (whole) {
            r = vol_read(v, lba, whole, out + done);
            if (r != pkr_fs_ok) return r;
            done += whole * pkr_sector_bytes;
        }
        if (done < s.entry.size && whole < v->cluster_sectors) {
            r = vol_read(v, lba + whole, 1, v->sector);
            if (r != pkr_fs_ok) return r;
            const uint32_t tail = s.entry.size - done;  // below one sector here
            __builtin_memcpy(out + done, v->sector, tail);
            done += tail;
        }
        if (done < s.entry.size) {
            r = chain_next(v, c, &c);
            if (r != pkr_fs_ok) return r;
        }
    }
    return pkr_fs_ok;
}

// ---- saving ---------------------------------------------------------------------------

namespace {

void fill_entry(fat_dirent *e, const uint8_t name[11], uint8_t flags, uint8_t attr, uint32_t cluster,
                uint32_t size, uint32_t stamp) {
    __builtin_memset(e, 0, sizeof *e);
    __builtin_memcpy(e->name, name, 11);
    e->attr = attr;
    e->case_flags = flags;
    e->cdate = e->adate = e->mdate = static_cast<uint16_t>(stamp >> 16);
    e->ctime = e->mtime = static_cast<uint16_t>(stamp);
    e->cluster_hi = static_cast<uint16_t>(cluster >> 16);
    e->cluster_lo = static_cast<uint16_t>(cluster);
    e->size = size;
}

// One sector holding a changed entry: read, patch, write.
int write_entry(pkr_fat_volume *v, dir_place at, const fat_dirent &e) {
    int r = vol_read(v, at.lba, 1, v->sector);
    if (r != pkr_fs_ok) return r;
    __builtin_memcpy(v->sector + at.slot * sizeof e, &e, sizeof e);
    return vol_write(v, at.lba, 1, v->sector);
}

// The FSInfo free count goes to "unknown" before the FAT changes, so no cut
// leaves a count that is wrong but looks right; *count gets the old one
// (0xFFFFFFFF when unknown or implausible).
int forget_free_count(pkr_fat_volume *v, uint32_t *count) {
    *count = 0xFFFFFFFFu;
    if (v->fsinfo == 0) return pkr_fs_ok;
    int r = vol_read(v, v->fsinfo, 1, v->sector);
    if (r != pkr_fs_ok) return r;
    fat_fsinfo f;
    __builtin_memcpy(&f, v->sector, sizeof f);
    if (f.free_count == 0xFFFFFFFFu) return pkr_fs_ok;
    if (f.free_count <= v->clusters) *count = f.free_count;
    f.free_count = 0xFFFFFFFFu;
    __builtin_memcpy(v->sector, &f, sizeof f);
    r = vol_write(v, v->fsinfo, 1, v->sector);
    return r != pkr_fs_ok ? r : vol_sync(v);
}

// Once every FAT write is on the medium, the count known before the save,
// moved by what it took and gave back, is right again and is written last.
int restore_free_count(pkr_fat_volume *v, uint32_t count) {
    if (v->fsinfo == 0 || count == 0xFFFFFFFFu) return pkr_fs_ok;
    int r = vol_read(v, v->fsinfo, 1, v->sector);
    if (r != pkr_fs_ok) return r;
    fat_fsinfo f;
    __builtin_memcpy(&f, v->sector, sizeof f);
    f.free_count = count;
    f.next_free = v->next_free;
    __builtin_memcpy(v->sector, &f, sizeof f);
    r = vol_write(v, v->fsinfo, 1, v->sector);
    return r != pkr_fs_ok ? r : vol_sync(v);
}

// The data into the clusters chain[0..n): whole sectors straight from the
// caller's buffer, a cluster at a time, the last partial sector padded.
int write_data(pkr_fat_volume *v, uint32_t n, const uint8_t *data, uint32_t size) {
    const uint32_t cluster_bytes = v->cluster_sectors * pkr_sector_bytes;
    for (uint32_t i = 0, done = 0; i < n; ++i) {
        const uint32_t lba = cluster_lba(v, v->chain[i]);
        const uint32_t left = size - done;
        const uint32_t whole = (left < cluster_bytes ? left : cluster_bytes) / pkr_sector_bytes;
        if (whole) {
            const int r = vol_write(v, lba, whole, data + done);
            if (r != pkr_fs_ok) return r;
            done += whole * pkr_sector_bytes;
        }
        if (done < size && whole < v->cluster_sectors) {
            __builtin_memset(v->sector, 0, pkr_sector_bytes);
            __builtin_memcpy(v->sector, data + done, size - done);
            const int r = vol_write(v, lba + whole, 1, v->sector);
            if (r != pkr_fs_ok) return r;
            done = size;
        }
    }
    return pkr_fs_ok;
}

// A new directory's one cluster: ".", "..", then the file's entry.
int write_new_dir(pkr_fat_volume *v, uint32_t cluster, const fat_dirent &file, uint32_t stamp) {
    const uint32_t lba = cluster_lba(v, cluster);
    for (uint32_t s = 0; s < v->cluster_sectors; ++s) {
        __builtin_memset(v->sector, 0, pkr_sector_bytes);
        if (s == 0) {
            fat_dirent e[3];
            const uint8_t dot[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
            const uint8_t dotdot[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
            fill_entry(&e[0], dot, 0, attr_dir, cluster, 0, stamp);
            fill_entry(&e[1], dotdot, 0, attr_dir, 0, 0, stamp);  // the parent is the root
            e[2] = file;
            __builtin_memcpy(v->sector, e, sizeof e);
        }
        const int r = vol_write(v, lba + s, 1, v->sector);
        if (r != pkr_fs_ok) return r;
    }
    return pkr_fs_ok;
}

// Frees the chain from start, which nothing refers to any more, in batches
// of what the chain table holds; bounded by the cluster count.
int free_chain(pkr_fat_volume *v, uint32_t start, uint32_t *freed) {
    uint32_t c = start, walked = 0;
    while (c != 0) {
        uint32_t n = 0;
        while (c != 0 && n < pkr_fat_max_chain) {
            if (++walked > v->clusters) return pkr_fs_bad_chain;
            v->chain[n++] = c;
            const int r = chain_next(v, c, &c);
            if (r != pkr_fs_ok) return r;
        }
        const int r = fat_free_in_order(v, n);
        if (r != pkr_fs_ok) return r;
        *freed += n;
    }
    return pkr_fs_ok;
}

}  // namespace

int pkr_fat_save(pkr_fat_volume *v, const char *path, const uint8_t *data, uint32_t size, uint32_t stamp) {
    if (v->type == 0) return pkr_fs_corrupt;
    if (v->disk->read_only) return pkr_fs_read_only;
    v->cache_lba = no_sector;
    parsed_path p;
    if (!parse_path(path, &p)) return pkr_fs_missing;
    if (stamp == 0) stamp = pkr_fat_stamp(1980, 1, 1, 0, 0, 0);

    // Where the switch will happen, and whether the directory must be made.
    dir_search s;
    uint32_t dir;
    int r = find_dir(v, p, &dir, &s);
    const bool new_dir = r == pkr_fs_missing;
    if (r != pkr_fs_ok && !new_dir) return r;
    dir_place switch_at;
    fat_dirent old{};
    bool replace = false;
    if (new_dir) {
        if (s.found.lba != no_sector) return pkr_fs_corrupt;  // a file holds the directory's name
        if (s.free.lba == no_sector) return pkr_fs_full;
        switch_at = s.free;
    } else {
        r = dir_find(v, dir, p.file, &s);
        if (r != pkr_fs_ok) return r;
        if (s.found.lba != no_sector) {
            if (s.entry.attr & (attr_dir | attr_read_only)) return pkr_fs_corrupt;
            old = s.entry;
            replace = true;
            switch_at = s.found;
            // The old chain must be sound before anything is written: it is
            // freed at the end, and freeing a broken one could reach others.
            // A chain too short for the size is a damaged file: left for fsck.
            uint32_t length;
            r = chain_length(v, entry_cluster(v, old), &length);
            if (r != pkr_fs_ok) return r;
            if (static_cast<uint64_t>(length) * v->cluster_sectors * pkr_sector_bytes < old.size)
                return pkr_fs_bad_chain;
        } else {
            if (s.free.lba == no_sector) return pkr_fs_full;
            switch_at = s.free;
        }
    }

    const uint32_t cluster_bytes = v->cluster_sectors * pkr_sector_bytes;
    const uint32_t n = size / cluster_bytes + (size % cluster_bytes != 0);
    const uint32_t total = n + (new_dir ? 1 : 0);
    if (total > pkr_fat_max_chain) return pkr_fs_too_long;
    if (total > 0) {
        r = allocate(v, 0, total);
        if (r != pkr_fs_ok) return r;
    }
    // The directory takes the last cluster, the file the ones before.
    for (uint32_t i = 0; i < n; ++i) v->link[i] = i + 1 < n ? v->chain[i + 1] : end_of_chain(v);
    if (new_dir) v->link[n] = end_of_chain(v);
    const uint32_t start = n ? v->chain[0] : 0;

    fat_dirent file;
    if (replace) {
        // The name stays, so a long name in front of the entry still names it
        // (its checksum covers only the short name).
        file = old;
        file.cluster_hi = static_cast<uint16_t>(v->type == 32 ? start >> 16 : 0);
        file.cluster_lo = static_cast<uint16_t>(start);
        file.size = size;
        file.attr |= attr_archive;
        file.mdate = file.adate = static_cast<uint16_t>(stamp >> 16);
        file.mtime = static_cast<uint16_t>(stamp);
    } else {
        fill_entry(&file, p.file, p.file_flags, attr_archive, start, size, stamp);
    }

    uint32_t free_count;
    r = forget_free_count(v, &free_count);
    if (r != pkr_fs_ok) return r;
    r = write_data(v, n, data, size);
    if (r == pkr_fs_ok && new_dir) r = write_new_dir(v, v->chain[n], file, stamp);
    if (r == pkr_fs_ok) r = vol_sync(v);
    if (r == pkr_fs_ok) r = fat_write_entries(v, total);
    if (r == pkr_fs_ok) r = vol_sync(v);
    if (r != pkr_fs_ok) return r;

    // The switch: one sector write makes the new file (or directory) current.
    if (new_dir) {
        fat_dirent d;
        fill_entry(&d, p.dir, p.dir_flags, attr_dir, v->chain[n], 0, stamp);
        r = write_entry(v, switch_at, d);
    } else {
        r = write_entry(v, switch_at, file);
    }
    if (r == pkr_fs_ok) r = vol_sync(v);
    if (r != pkr_fs_ok) return r;

    uint32_t freed = 0;
    if (replace) {
        r = free_chain(v, entry_cluster(v, old), &freed);
        if (r == pkr_fs_ok) r = vol_sync(v);
        if (r != pkr_fs_ok) return r;
    }
    if (free_count == 0xFFFFFFFFu || free_count < total) return pkr_fs_ok;
    return restore_free_count(v, free_count - total + freed);
}
