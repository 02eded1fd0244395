/*
 * Plain value types that carry a reader's failure up to whoever shows it. Each has a `kind` and
 * payload fields; the note beside a field names the kinds that use it, and for other kinds it
 * keeps its default. Causes are nested by value in optionals, so an error owns its whole chain and
 * can be copied, compared and kept after the input is gone.
 */
#pragma once
// The errors of the KDBX 4 container readers, each with its display text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kdbxmill {

struct VariantDictionaryError {
    enum class Kind : std::uint8_t { InvalidVersion, InvalidValueType, MissingKey, MistypedValue, NotTerminated, UnexpectedEof };
    Kind kind;
    std::uint32_t number = 0;  // InvalidVersion, InvalidValueType
    std::string key;           // MissingKey, MistypedValue

    // `of` serves the kinds with a number or no detail, `about` those that name a key. Both fill
    // the members by position, so the member order must not change without them.
    static VariantDictionaryError of(Kind kind, std::uint32_t number = 0) { return {kind, number, {}}; }
    static VariantDictionaryError about(Kind kind, std::string key) { return {kind, 0, std::move(key)}; }
    std::string message() const;
    // Compares every member, including those the kind does not use, so unused ones should stay at
    // their defaults.
    friend bool operator==(const VariantDictionaryError&, const VariantDictionaryError&) = default;
};

struct KdfConfigError {
    enum class Kind : std::uint8_t { InvalidKdfVersion, InvalidKdfUuid, LimitExceeded, Dictionary };
    Kind kind;
    std::uint64_t value = 0;                        // InvalidKdfVersion, LimitExceeded
    std::uint64_t limit = 0;                        // LimitExceeded
    std::string name;                               // LimitExceeded
    std::vector<std::uint8_t> bytes;                // InvalidKdfUuid
    // Must be set when `kind` is Dictionary, since message() reads it without a check.
    std::optional<VariantDictionaryError> dictionary;  // Dictionary

    std::string message() const;
    friend bool operator==(const KdfConfigError&, const KdfConfigError&) = default;
};

struct Kdbx4OuterHeaderError {
    enum class Kind : std::uint8_t {
        UnexpectedEof,
        InvalidOuterCipherId,
        InvalidCompression,
        KdfParameters,
        PublicCustomData,
        Kdf,
        InvalidEntryType,
        Incomplete,
    };
    Kind kind;
    std::vector<std::uint8_t> bytes;                   // InvalidOuterCipherId
    std::uint32_t number = 0;                          // InvalidCompression, InvalidEntryType
    std::string field;                                 // Incomplete
    std::optional<VariantDictionaryError> dictionary;  // KdfParameters, PublicCustomData
    std::optional<KdfConfigError> kdf;                 // Kdf

    // Complete as it stands only for UnexpectedEof; for other kinds the caller fills in the
    // matching field before message() is called. The six initialisers follow the member order.
    static Kdbx4OuterHeaderError of(Kind kind) { return {kind, {}, 0, {}, {}, {}}; }
    std::string message() const;
    friend bool operator==(const Kdbx4OuterHeaderError&, const Kdbx4OuterHeaderError&) = default;
};

struct BlockStreamError {
    enum class Kind : std::uint8_t { BlockHashMismatch, UnexpectedEof };
    Kind kind;
    // Counted from 0, as the stream reader counts. For UnexpectedEof it stays 0 and says nothing
    // about where the input ended.
    std::uint64_t block = 0;  // BlockHashMismatch

    std::string message() const;
    friend bool operator==(const BlockStreamError&, const BlockStreamError&) = default;
};

struct Kdbx4InnerHeaderError {
    enum class Kind : std::uint8_t { InvalidInnerCipherId, InvalidEntryType, Incomplete, UnexpectedEof };
    Kind kind;
    std::uint32_t number = 0;  // InvalidInnerCipherId, InvalidEntryType
    // The missing record in words, such as "Inner random stream key", put into the message as it
    // is.
    std::string field;         // Incomplete

    std::string message() const;
    friend bool operator==(const Kdbx4InnerHeaderError&, const Kdbx4InnerHeaderError&) = default;
};

}  // namespace kdbxmill
