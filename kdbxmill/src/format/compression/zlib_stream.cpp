#include "format/compression/zlib_stream.hpp"

#include "util/wiping_alloc.hpp"

namespace kdbxmill::zlib_stream {

namespace {

voidpf zlib_alloc(voidpf, uInt items, uInt size)
{
    // Both counts are 32-bit, so the product cannot overflow 64 bits.
    return wiping_malloc(std::size_t{items} * size);
}

void zlib_free(voidpf, voidpf address)
{
    wiping_free(address);
}

}  // namespace

z_stream wiping()
{
    z_stream stream{};
    stream.zalloc = zlib_alloc;
    stream.zfree = zlib_free;
    stream.opaque = Z_NULL;
    return stream;
}

}  // namespace kdbxmill::zlib_stream
