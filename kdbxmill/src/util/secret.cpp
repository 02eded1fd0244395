/*
 * Holds secret bytes in heap blocks that are wiped before they are freed. Growth goes through
 * grow_to, which copies into a new block and hands the old one to release, where clear, move
 * assignment and the destructor end as well. The pointer, length and capacity change together: the
 * length stays within the capacity, and a null pointer goes with capacity 0. The drop functions
 * empty a holder's slot by the same route.
 */
#include "util/secret.hpp"

#include "util/panic.hpp"

#include <algorithm>
#include <cstring>
#include <string.h>
#include <new>
#include <utility>

namespace kdbxmill {

namespace {

secret_testing::ReleaseObserver secret_release_observer = nullptr;

// Expects a block that is already wiped, because the observer inspects it just before the delete.
void free_block(std::uint8_t* block, std::size_t capacity)
{
    if (block == nullptr)
        return;
    if (secret_release_observer != nullptr)
        secret_release_observer(block, capacity);
    ::operator delete(block);
}

}  // namespace

void secure_wipe(void* data, std::size_t n)
{
    // glibc's explicit_bzero is memset behind a barrier the optimiser cannot see through.
    if (n != 0)
        explicit_bzero(data, n);
}

SecretBytes join_secret_pieces(std::vector<SecretBytes>&& pieces)
{
    if (pieces.size() == 1)
        return std::move(pieces.front());
    // Summed first so that out never has to grow: pieces of 3 and 5 bytes give one block of 8.
    std::size_t total = 0;
    for (const SecretBytes& piece : pieces)
        total += piece.size();
    SecretBytes out = SecretBytes::with_capacity(total);
    for (SecretBytes& piece : pieces) {
        out.extend(piece.span());
        // Released inside the loop, so at most one piece's bytes exist twice at a time.
        piece.clear();
    }
    pieces.clear();
    return out;
}

namespace secret_testing {
void set_release_observer(ReleaseObserver observer) { secret_release_observer = observer; }
}  // namespace secret_testing

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes)
{
    extend(bytes);
}

SecretBytes::SecretBytes(std::string_view text)
{
    extend(text);
}

SecretBytes SecretBytes::with_capacity(std::size_t capacity)
{
    SecretBytes buffer;
    buffer.grow_to(capacity);
    return buffer;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    // On self-assignment, release would destroy the very bytes about to be taken over.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        length_ = std::exchange(other.length_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SecretBytes SecretBytes::clone() const
{
    return SecretBytes(span());
}

void SecretBytes::release()
{
    // Bytes in use first, then the whole capacity, then the block itself.
    if (data_ != nullptr) {
        secure_wipe(data_, length_);
        secure_wipe(data_, capacity_);
    }
    length_ = 0;
    free_block(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
}

void SecretBytes::grow_to(std::size_t capacity)
{
    if (capacity <= capacity_)
        return;
    // Allocated before any member changes: if new throws, the buffer is still intact.
    auto* block = static_cast<std::uint8_t*>(::operator new(capacity));
    if (length_ > 0)
        std::memcpy(block, data_, length_);
    // release sets the length to 0, so it is saved across the call.
    const std::size_t length = length_;
    release();
    data_ = block;
    length_ = length;
    capacity_ = capacity;
}

// The bytes must lie outside this buffer, since growth wipes and frees the old block before they
// are copied.
void SecretBytes::extend(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    const std::size_t needed = length_ + bytes.size();
    // With capacity 16 and length 10, adding 10 bytes grows to 32, adding 30 to 40. From empty,
    // the capacity becomes exactly the bytes added.
    if (needed > capacity_)
        grow_to(std::max(2 * capacity_, needed));
    std::memcpy(data_ + length_, bytes.data(), bytes.size());
    length_ = needed;
}

void SecretBytes::extend(std::string_view text)
{
    extend(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void SecretBytes::commit_beyond_capacity()
{
    panic("SecretBytes::commit beyond the capacity");
}

void SecretBytes::push_back(std::uint8_t byte)
{
    extend(std::span(&byte, 1));
}

void SecretBytes::resize(std::size_t n)
{
    // Shrinking from 10 to 6 wipes bytes 6 to 9 and keeps the block and its capacity.
    if (n <= length_) {
        secure_wipe(data_ + n, length_ - n);
        length_ = n;
        return;
    }
    if (n > capacity_)
        grow_to(std::max(2 * capacity_, n));
    // A new block is uninitialised, and spare room may hold bytes a writer never committed.
    std::memset(data_ + length_, 0, n - length_);
    length_ = n;
}

bool operator==(const SecretBytes& a, const SecretBytes& b)
{
    // The size test keeps memcmp away from the null pointers of empty buffers.
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

void drop_secret_bytes(OptionalSecretBytes& slot)
{
    if (slot)
        slot->clear();
    slot.reset();
}

void drop_secret_bytes(OptionalSecretText& slot)
{
    if (slot) {
        // Moved out, the text's buffer wipes itself here; a text that was itself moved from
        // holds no buffer and has nothing to wipe.
        SecretText dropped = std::move(*slot);
    }
    slot.reset();
}

// Nothing is moved out of the reference: the caller's own object is emptied.
void drop_secret_vec(SecretBytes&& buffer)
{
    buffer.clear();
}

void drop_secret_key32(OptionalSecretKey32& slot)
{
    if (slot)
        secure_wipe(slot->span().data(), 32);
    slot.reset();
}

}  // namespace kdbxmill
