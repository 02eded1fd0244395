#pragma once
// Secret buffers: the only holders of secret bytes (keys, passwords, protected values, decrypted
// payloads). Their whole capacity is overwritten with zeros before the memory goes back, and they
// never grow in place, so no unwiped copy is ever left behind.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kdbxmill {

// Overwrites n bytes with zeros through glibc's explicit_bzero, whose stores the compiler may not
// remove, even when the memory is released right after.
void secure_wipe(void* data, std::size_t n);

class SecretBytes {
public:
    SecretBytes() = default;
    // A buffer holding a copy of the bytes, capacity exactly their length.
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    explicit SecretBytes(std::string_view text);
    static SecretBytes with_capacity(std::size_t capacity);

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { release(); }

    // An independent buffer with the same bytes (capacity = length).
    SecretBytes clone() const;

    // Appends; when the capacity is too small, moves to a new block of max(2 x capacity, needed)
    // bytes and wipes the old one.
    void extend(std::span<const std::uint8_t> bytes);
    void extend(std::string_view text);
    void push_back(std::uint8_t byte);
    // Grows (zero-filled, by the rule of extend) or shrinks (wiping the dropped tail) to n bytes.
    void resize(std::size_t n);
    // At least this capacity: a smaller buffer moves to a new block of exactly that many bytes,
    // the old one wiped.
    void reserve(std::size_t capacity) { grow_to(capacity); }
    // The room between the length and the capacity, for a writer that fills it in place; then
    // commit(n) takes the first n bytes of it into the buffer.
    std::span<std::uint8_t> spare() { return {data_ + length_, capacity_ - length_}; }
    void commit(std::size_t n)
    {
        if (n > capacity_ - length_)
            commit_beyond_capacity();
        length_ += n;
    }
    // Wipes the whole capacity and releases the memory; the buffer is then empty with capacity 0.
    void clear() { release(); }

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return length_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return length_ == 0; }
    std::span<std::uint8_t> span() { return {data_, length_}; }
    std::span<const std::uint8_t> span() const { return {data_, length_}; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_), length_}; }

    // Same length and bytes; capacity does not matter.
    friend bool operator==(const SecretBytes& a, const SecretBytes& b);

private:
    void release();
    void grow_to(std::size_t capacity);
    [[noreturn]] static void commit_beyond_capacity();

    std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
};

// The pieces' bytes one after another in one buffer; each piece is released (wiped) once copied.
// A single piece is handed over as it is.
SecretBytes join_secret_pieces(std::vector<SecretBytes>&& pieces);

// An allocator for standard containers and strings that hold secrets: every block is wiped over
// its whole size before it goes back. A string's short text lives inside the string object, so
// only a string that is itself in wiping memory (a container's element) keeps no copy behind.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n)
    {
        secure_wipe(block, n * sizeof(T));
        ::operator delete(block);
    }
    friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};

// Secret UTF-8 text. Its bytes live in a buffer of their own, so moving the value never copies
// the text (a database holds one per protected value: no further indirection is paid for).
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text) : bytes_(text) {}
    explicit SecretText(SecretBytes bytes) : bytes_(std::move(bytes)) {}
    SecretText(SecretText&&) noexcept = default;
    SecretText& operator=(SecretText&&) noexcept = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    SecretText clone() const { return SecretText(bytes_.clone()); }
    std::string_view view() const { return bytes_.view(); }
    const SecretBytes& bytes() const { return bytes_; }
    SecretBytes& bytes() { return bytes_; }

    friend bool operator==(const SecretText& a, const SecretText& b) { return a.view() == b.view(); }

private:
    SecretBytes bytes_;
};

// Exactly N secret bytes stored in place (keys, digests that are key material, fixed-size
// scratch of key derivations); zero until filled, wiped when dropped.
template <std::size_t N>
class SecretKey {
public:
    static constexpr std::size_t size = N;

    SecretKey() = default;
    explicit SecretKey(std::span<const std::uint8_t, N> bytes)
    {
        std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    }
    SecretKey(const SecretKey& other) : bytes_(other.bytes_) {}
    SecretKey& operator=(const SecretKey& other)
    {
        bytes_ = other.bytes_;
        return *this;
    }
    ~SecretKey() { secure_wipe(bytes_.data(), bytes_.size()); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::span<const std::uint8_t, N> span() const { return bytes_; }
    std::span<std::uint8_t, N> span() { return bytes_; }
    friend bool operator==(const SecretKey& a, const SecretKey& b) { return a.bytes_ == b.bytes_; }

private:
    std::array<std::uint8_t, N> bytes_{};
};

// The composite key and the other 32-byte keys.
using SecretKey32 = SecretKey<32>;
// SHA-512 results, HMAC keys.
using SecretKey64 = SecretKey<64>;

// The three slot forms and their drops. Destructors wipe as well; these make the wipe explicit
// where a slot is emptied while its holder lives on.
using OptionalSecretBytes = std::optional<SecretBytes>;
using OptionalSecretText = std::optional<SecretText>;
using OptionalSecretKey32 = std::optional<SecretKey32>;

// Wipes and releases the buffer, then leaves the slot absent (the slot's own words are zeroed).
void drop_secret_bytes(OptionalSecretBytes& slot);
void drop_secret_bytes(OptionalSecretText& slot);
// Wipes and releases a buffer that is itself being discarded.
void drop_secret_vec(SecretBytes&& buffer);
// Wipes the 32 bytes and leaves the slot absent.
void drop_secret_key32(OptionalSecretKey32& slot);
// secret_bytes_extend: appends by the growth rule of SecretBytes::extend.
inline void secret_bytes_extend(SecretBytes& buffer, std::span<const std::uint8_t> bytes)
{
    buffer.extend(bytes);
}

namespace secret_testing {
// Test seam: called with every block a secret buffer gives back, just before it is freed, so a
// test can check that the whole block was wiped. Not for production use.
using ReleaseObserver = void (*)(const std::uint8_t* block, std::size_t capacity);
void set_release_observer(ReleaseObserver observer);
}  // namespace secret_testing

}  // namespace kdbxmill
