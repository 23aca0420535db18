// Stand-in for Darwin's <sys/xattr.h>, whose setxattr takes a position and options besides
// Linux's arguments, so that the Mac-only sources can be compiled on Linux.
#pragma once
#include <stddef.h>
#define XATTR_NOFOLLOW 0x0001
extern "C" int setxattr(const char *path, const char *name, const void *value, size_t size, unsigned int position,
                        int options);
