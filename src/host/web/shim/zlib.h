// The page's build has no zlib (Emscripten's port would be fetched from the
// network at build time): the console font is packed into the site already
// unpacked, so the font reader needs only enough of zlib's interface to
// compile, and reports any gzip data it still meets as unreadable.
#pragma once

#define Z_OK 0
#define Z_STREAM_END 1
#define Z_NO_FLUSH 0
#define Z_BUF_ERROR (-5)
#define Z_VERSION_ERROR (-6)

typedef unsigned char Bytef;
typedef unsigned int uInt;

typedef struct z_stream_s {
    Bytef* next_in;
    uInt avail_in;
    Bytef* next_out;
    uInt avail_out;
} z_stream;

static inline int inflateInit2(z_stream*, int) {
    return Z_VERSION_ERROR;
}
static inline int inflate(z_stream*, int) {
    return Z_VERSION_ERROR;
}
static inline int inflateEnd(z_stream*) {
    return Z_OK;
}
