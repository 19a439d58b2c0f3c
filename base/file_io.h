// Whole reads and writes on a descriptor, retried when a signal interrupts them.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Reads until size bytes are in or the file ends. Returns the bytes read, or -1.
ssize_t FUNC_ReadFull(int fd, void* buf, size_t size);

// Writes all of buf. Returns 0, or -1 with errno set (ENOSPC for a write that makes no
// progress).
int FUNC_WriteAll(int fd, const void* buf, size_t size);
