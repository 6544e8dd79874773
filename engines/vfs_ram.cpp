// RAM file store: owns the table of 8 files and the advisory store lock.
// A record is only freed by pkr_vfs_init, so table order is creation order.
#include "vfs_ram.h"

ram_file files[pkr_vfs_max_files];
uint32_t locked;

namespace {

// "/" and at least one more byte, at most 95 bytes in all, no backslash and no
// two dots in a row. Stops reading at byte 95 whatever follows.
bool valid_path(const char *path) {
    if (path == nullptr || path[0] != '/' || path[1] == 0) return false;
    for (uint32_t i = 1; path[i] != 0; ++i) {
        if (i == pkr_vfs_path_bytes - 1) return false;
        if (path[i] == '\\') return false;
        if (path[i] == '.' && path[i - 1] == '.') return false;
    }
    return true;
}

// Byte for byte up to and including the NUL; stops at the first difference,
// so an over-long path is never read beyond the stored one.
bool same_path(const char *stored, const char *path) {
    for (uint32_t i = 0;; ++i) {
        if (stored[i] != path[i]) return false;
        if (stored[i] == 0) return true;
    }
}

ram_file *find(const char *path) {
    if (path == nullptr) return nullptr;
    for (ram_file &file : files) {
        if (file.used && same_path(file.path, path)) return &file;
    }
    return nullptr;
}

// Every check comes before the first write, so a refusal changes nothing.
int create(const char *path, const uint8_t *bytes, uint32_t count, bool overwrite) {
    if (!valid_path(path)) return 0;
    if (count > pkr_vfs_max_file_bytes) return 0;
    if (bytes == nullptr && count != 0) return 0;
    ram_file *file = find(path);
    if (file != nullptr && !overwrite) return 0;
    if (file == nullptr) {
        for (ram_file &candidate : files) {
            if (!candidate.used) {
                file = &candidate;
                break;
            }
        }
        if (file == nullptr) return 0;
    }
    // memmove: a caller may save from a handle into the same file, or pass
    // the name the store itself handed out.
    uint32_t path_length = 0;
    while (path[path_length] != 0) ++path_length;
    __builtin_memmove(file->path, path, path_length + 1);
    if (count != 0) __builtin_memmove(file->data, bytes, count);
    file->size = count;
    file->used = 1;
    return 1;
}

// The n-th used record in table order, or none.
const ram_file *nth(uint32_t n) {
    for (const ram_file &file : files) {
        if (!file.used) continue;
        if (n == 0) return &file;
        --n;
    }
    return nullptr;
}

int fill(const char *path, vfs_handle *handle) {
    ram_file *file = find(path);
    if (file == nullptr || handle == nullptr) return 0;
    handle->data = file->data;
    handle->size = file->size;
    handle->offset = 0;
    return 1;
}

}  // namespace

void pkr_vfs_init() {
    for (ram_file &file : files) file.used = 0;
    locked = 0;
}

int pkr_vfs_create_ram(const char *path, const uint8_t *bytes, uint32_t count) {
    return create(path, bytes, count, false);
}

int pkr_vfs_write_ram(const char *path, const uint8_t *bytes, uint32_t count) {
    return create(path, bytes, count, true);
}

int pkr_vfs_can_write_path(const char *path) { return valid_path(path) ? 1 : 0; }

int pkr_vfs_is_ram_file(const char *path) { return find(path) != nullptr ? 1 : 0; }

// Records nothing in the store: a file may be open any number of times.
int pkr_vfs_open_exclusive(const char *path, vfs_handle *handle) { return fill(path, handle); }

int pkr_vfs_acquire(const char *path, vfs_handle *handle) { return fill(path, handle); }

void pkr_vfs_close(vfs_handle *handle) {
    if (handle == nullptr) return;
    handle->data = nullptr;
    handle->size = 0;
    handle->offset = 0;
}

uint32_t pkr_vfs_count() {
    uint32_t count = 0;
    for (const ram_file &file : files) count += file.used ? 1 : 0;
    return count;
}

uint32_t pkr_vfs_ram_count() { return pkr_vfs_count(); }

const char *pkr_vfs_name(uint32_t n) {
    const ram_file *file = nth(n);
    return file != nullptr ? file->path : nullptr;
}

uint32_t pkr_vfs_size(uint32_t n) {
    const ram_file *file = nth(n);
    return file != nullptr ? file->size : 0;
}

// Advisory only: none of the store's own operations looks at the lock.
int pkr_vfs_try_lock() {
    if (locked != 0) return 0;
    locked = 1;
    return 1;
}

void pkr_vfs_unlock() { locked = 0; }
