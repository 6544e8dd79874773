// RAM file store: 8 files of up to 65536 bytes in one static table, addressed
// by absolute path, with an advisory store lock. Lost at reboot.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t pkr_vfs_max_files = 8;
constexpr uint32_t pkr_vfs_max_file_bytes = 65536;
constexpr uint32_t pkr_vfs_path_bytes = 96;  // at most 95 bytes and the NUL

struct ram_file {
    char path[pkr_vfs_path_bytes];
    uint8_t data[pkr_vfs_max_file_bytes];
    uint32_t size;
    uint32_t used;
};
static_assert(offsetof(ram_file, path) == 0);
static_assert(offsetof(ram_file, data) == 96);
static_assert(offsetof(ram_file, size) == 96 + 65536);
static_assert(offsetof(ram_file, used) == 96 + 65536 + 4);
static_assert(sizeof(ram_file) == 96 + 65536 + 8);

// A view of one stored file: data points into the table itself.
struct vfs_handle {
    uint8_t *data;
    uint32_t size;    // the file's size when the handle was filled
    uint32_t offset;  // always 0; nothing in the store moves it
};
static_assert(sizeof(vfs_handle) == sizeof(void *) + 8);
static_assert(offsetof(vfs_handle, data) == 0);
static_assert(offsetof(vfs_handle, size) == sizeof(void *));
static_assert(offsetof(vfs_handle, offset) == sizeof(void *) + 4);

extern ram_file files[pkr_vfs_max_files];
extern uint32_t locked;

void pkr_vfs_init();
int pkr_vfs_create_ram(const char *path, const uint8_t *bytes, uint32_t count);
int pkr_vfs_write_ram(const char *path, const uint8_t *bytes, uint32_t count);
int pkr_vfs_can_write_path(const char *path);
int pkr_vfs_is_ram_file(const char *path);
int pkr_vfs_open_exclusive(const char *path, vfs_handle *handle);
int pkr_vfs_acquire(const char *path, vfs_handle *handle);
void pkr_vfs_close(vfs_handle *handle);
uint32_t pkr_vfs_count();
uint32_t pkr_vfs_ram_count();
const char *pkr_vfs_name(uint32_t n);
uint32_t pkr_vfs_size(uint32_t n);
int pkr_vfs_try_lock();
void pkr_vfs_unlock();
