/*
 * Implements look-up and reading of the built-in asset table. perfect_hash_parts turns a path's
 * SipHash into the three 32-bit look-up values. perfect_hash_index picks the displacement pair and
 * the slot from them. BuiltInAssetProvider finds entries through the maps, decompresses a file's
 * Brotli stream on each get, lists the stored streams, and joins the global security hashes with a
 * page's own.
 */
#include "framework/assets/assets.h"

#include <brotli/decode.h>

#include <cstdlib>
#include <memory>

#include "crypto/siphash.h"

namespace kabuk::fw {

PerfectHashParts perfect_hash_parts(std::uint64_t key, std::string_view text) noexcept {
  // g is the high half of the first word, f1 its low half, and f2 the low half of the second word;
  // the second word's high half goes unused.
  const crypto::SipHash128 h = crypto::siphash13_128(0, key, text);
  return PerfectHashParts{static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
                          static_cast<std::uint32_t>(h.second)};
}

std::optional<std::size_t> perfect_hash_index(std::uint64_t key,
                                              std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements,
                                              std::size_t entry_count, std::string_view text) noexcept {
  // Returning early keeps both modulo operations from dividing by zero.
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const PerfectHashParts parts = perfect_hash_parts(key, text);
  // For example, with 4 displacement pairs and g = 10, bucket 2 supplies (d1, d2).
  return perfect_hash_slot(parts, displacements[parts.g % displacements.size()], entry_count);
}

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// Decodes one complete Brotli stream. Anything else — a decoder error, a stream that
// stops early, bytes after the stream's end — gives nothing. Out of memory is not a
// result: noexcept turns a failed allocation into the run time's termination.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored) noexcept {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) std::abort();

  // The output starts at the compressed size and grows only when the decoder asks for more room.
  std::vector<std::uint8_t> out(stored.size());
  std::size_t produced = 0;
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  for (;;) {
    std::uint8_t* next_out = out.data() + produced;
    std::size_t avail_out = out.size() - produced;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Bytes written so far, taken from how much room the decoder left.
    produced = out.size() - avail_out;
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream make the whole result count as invalid.
        if (avail_in != 0) return std::nullopt;
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // A buffer smaller than 64 bytes jumps to 128; anything larger doubles. A 100-byte stream
        // starts at 100 and grows to 200, then 400.
        out.resize(out.size() < 64 ? 128 : out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input given: the stream is cut short
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> BuiltInAssetProvider::get(std::string_view path) const {
  const AssetEntry* entry = assets_.files.find(path);
  if (entry == nullptr) return std::nullopt;
  // Nothing is cached: each call decompresses the stream again.
  return decode_brotli(entry->data);
}

// The lists below only allocate; as in decoding, running out of memory terminates.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> BuiltInAssetProvider::iterate() const {
  return [this]() noexcept {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
    out.reserve(assets_.files.entries.size());
    // The spans are the stored Brotli streams, not the decoded content.
    for (const AssetEntry& e : assets_.files.entries) out.emplace_back(e.path, e.data);
    return out;
  }();
}

std::vector<CspHash> BuiltInAssetProvider::security_hashes(std::string_view path) const {
  return [this, path]() noexcept {
    // The global hashes come first, then the page's own, found only by an exact path match.
    std::vector<CspHash> out(assets_.global_hashes.begin(), assets_.global_hashes.end());
    if (const PageHashes* page = assets_.page_hashes.find(path)) {
      out.insert(out.end(), page->hashes.begin(), page->hashes.end());
    }
    return out;
  }();
}

}  // namespace kabuk::fw
