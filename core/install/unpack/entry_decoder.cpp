// Stored, Deflate and Zstandard entries here; the rarer methods in their own files.
#include "core/install/unpack/entry_decoder.hpp"

#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>

#include "core/install/unpack/archive_method_decoder.hpp"
#include "core/install/unpack/decoded_output.hpp"
#include "core/install/unpack/deflate64_decoder.hpp"

namespace korvalis::install {

std::expected<void, DecodeError> DecodedOutput::put(std::span<const char> bytes) {
  if (bytes.size() > expected_size_ - size_)
    return data_error("entry data longer than its stated size");
  crc_ = libdeflate_crc32(crc_, bytes.data(), bytes.size());
  size_ += bytes.size();
  if (auto written = sink_.write(bytes); !written)
    return std::unexpected(DecodeError{DecodeError::Source::Sink, written.error()});
  return {};
}

namespace {

constexpr std::size_t kChunkSize = 1 << 20;
// Deflate entries up to this size are decoded whole, by the faster decoder; larger ones are
// streamed, so a thread never holds more than this much of an entry.
constexpr std::size_t kWholeDeflateLimit = 8 << 20;
// zlib counts its input in 32 bits; larger entries are fed in parts.
constexpr std::size_t kInflateInputStep = 1 << 30;

}  // namespace

struct EntryDecoder::State {
  State() {
    if (inflateInit2(&inflater, -MAX_WBITS) == Z_OK)
      inflater_ready = true;
  }
  ~State() {
    if (inflater_ready)
      inflateEnd(&inflater);
    ZSTD_freeDCtx(zstd);
    libdeflate_free_decompressor(deflater);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::vector<char> buffer = std::vector<char>(kChunkSize);
  z_stream inflater{};
  bool inflater_ready = false;
  ZSTD_DCtx* zstd = ZSTD_createDCtx();
  libdeflate_decompressor* deflater = libdeflate_alloc_decompressor();
  std::vector<char> whole;  // grows up to the whole-entry limit, then stays
};

namespace {

// The next piece of the data, or the source's own failure as the entry's.
std::expected<std::span<const char>, DecodeError> next_piece(EntryData& data) {
  auto piece = data.next();
  if (!piece)
    return data_error(piece.error());
  return *piece;
}

std::expected<void, DecodeError> inflate_entry(z_stream& inflater, EntryData& data,
                                               std::vector<char>& buffer, DecodedOutput& out) {
  if (inflateReset(&inflater) != Z_OK)
    return data_error("Deflate decoder unavailable");
  std::span<const char> rest;
  bool data_over = false;
  while (true) {
    if (inflater.avail_in == 0 && rest.empty() && !data_over) {
      auto piece = next_piece(data);
      if (!piece)
        return std::unexpected(piece.error());
      rest = *piece;
      data_over = rest.empty();
    }
    if (inflater.avail_in == 0 && !rest.empty()) {
      const std::size_t step = std::min(rest.size(), kInflateInputStep);
      inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
      inflater.avail_in = static_cast<uInt>(step);
      rest = rest.subspan(step);
    }
    inflater.next_out = reinterpret_cast<Bytef*>(buffer.data());
    inflater.avail_out = static_cast<uInt>(buffer.size());
    const int result = inflate(&inflater, Z_NO_FLUSH);
    const std::size_t produced = buffer.size() - inflater.avail_out;
    if (auto put = out.put(std::span<const char>(buffer.data(), produced)); !put)
      return put;
    if (result == Z_STREAM_END)
      return {};
    if (result == Z_BUF_ERROR && inflater.avail_in == 0 && rest.empty() && data_over)
      return data_error("Deflate data cut short");
    if (result != Z_OK && result != Z_BUF_ERROR)
      return data_error(std::string("damaged Deflate data: ") +
                        (inflater.msg != nullptr ? inflater.msg : "invalid stream"));
  }
}

std::expected<void, DecodeError> inflate_whole(libdeflate_decompressor* decompressor,
                                               std::span<const char> data, std::vector<char>& whole,
                                               std::size_t size, DecodedOutput& out) {
  if (decompressor == nullptr)
    return data_error("Deflate decoder unavailable");
  if (whole.size() < size)
    whole.resize(size);
  std::size_t produced = 0;
  switch (libdeflate_deflate_decompress(decompressor, data.data(), data.size(), whole.data(), size,
                                        &produced)) {
    case LIBDEFLATE_SUCCESS:
      return out.put(std::span<const char>(whole.data(), produced));
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return data_error("entry data longer than its stated size");
    default:
      return data_error("damaged Deflate data");
  }
}

// Frames follow one another until the data ends; every frame must end where its data does.
std::expected<void, DecodeError> zstd_entry(ZSTD_DCtx* context, EntryData& data,
                                            std::vector<char>& buffer, DecodedOutput& out) {
  if (context == nullptr)
    return data_error("Zstandard decoder unavailable");
  ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
  std::size_t pending = 0;  // non-zero while a frame is open
  while (true) {
    auto piece = next_piece(data);
    if (!piece)
      return std::unexpected(piece.error());
    if (piece->empty())
      break;
    ZSTD_inBuffer input{piece->data(), piece->size(), 0};
    // A piece is spent once the decoder took all of it and either ended its frame or filled no
    // buffer to the brim; a call past a frame's end would answer with the next frame's hint.
    while (true) {
      ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
      pending = ZSTD_decompressStream(context, &output, &input);
      if (ZSTD_isError(pending))
        return data_error(std::string("damaged Zstandard data: ") + ZSTD_getErrorName(pending));
      if (auto put = out.put(std::span<const char>(buffer.data(), output.pos)); !put)
        return put;
      if (input.pos == input.size && (pending == 0 || output.pos < output.size))
        break;
    }
  }
  if (pending != 0)
    return data_error("Zstandard data cut short");
  return {};
}

std::expected<void, DecodeError> copy_stored(EntryData& data, DecodedOutput& out) {
  while (true) {
    auto piece = next_piece(data);
    if (!piece)
      return std::unexpected(piece.error());
    if (piece->empty())
      return {};
    if (auto put = out.put(*piece); !put)
      return put;
  }
}

std::expected<void, DecodeError> decode_method(EntryDecoder::State& state,
                                               const ZipEntryRecord& entry, EntryData& data,
                                               DecodedOutput& out) {
  switch (entry.method) {
    case zip_method::kStored:
      return copy_stored(data, out);
    case zip_method::kDeflate:
      // Whole only where the data lie in memory already: data on their way are never gathered.
      if (const auto whole = data.whole(); whole && entry.uncompressed_size <= kWholeDeflateLimit)
        return inflate_whole(state.deflater, *whole, state.whole, entry.uncompressed_size, out);
      return inflate_entry(state.inflater, data, state.buffer, out);
    case zip_method::kZstandard:
      return zstd_entry(state.zstd, data, state.buffer, out);
    case zip_method::kDeflate64:
      return inflate64(data, out);
    default:
      return decode_through_libarchive(entry, data, state.buffer, out);
  }
}

}  // namespace

EntryDecoder::EntryDecoder() : state_(std::make_unique<State>()) {}

EntryDecoder::~EntryDecoder() = default;

std::expected<void, DecodeError> EntryDecoder::decode(const ZipEntryRecord& entry, EntryData& data,
                                                      ByteSink& sink) {
  DecodedOutput out(sink, entry.uncompressed_size);
  if (auto decoded = decode_method(*state_, entry, data, out); !decoded)
    return decoded;
  if (out.size() != entry.uncompressed_size)
    return data_error("entry data shorter than its stated size");
  if (out.crc32() != entry.crc32)
    return data_error("CRC-32 mismatch");
  return {};
}

}  // namespace korvalis::install
