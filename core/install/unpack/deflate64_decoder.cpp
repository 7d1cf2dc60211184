// A canonical-Huffman inflater after the format's description; speed matters little for a
// method that bundles rarely use, so codes are decoded bit by bit.
#include "core/install/unpack/deflate64_decoder.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvalis::install {
namespace {

constexpr std::size_t kWindowSize = 1 << 16;
constexpr std::size_t kFlushSize = 1 << 18;
constexpr int kMaxBits = 15;
constexpr std::size_t kMaxLengthCodes = 288;
constexpr std::size_t kMaxDistanceCodes = 32;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint16_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                         4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                         10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

struct Malformed {};  // thrown inside this file only, turned into an error at its edge
struct DataFailed {   // the source of the data gave up, with its description
  std::string description;
};

class BitReader {
 public:
  explicit BitReader(EntryData& data) : data_(data) {}

  std::uint32_t bits(int count) {
    while (held_ < count) {
      if (position_ == piece_.size())
        next_piece();
      buffer_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(piece_[position_++]))
                 << held_;
      held_ += 8;
    }
    const auto value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
    buffer_ >>= count;
    held_ -= count;
    return value;
  }

  void align_to_byte() {
    buffer_ >>= held_ % 8;
    held_ -= held_ % 8;
  }

 private:
  void next_piece() {
    auto piece = data_.next();
    if (!piece)
      throw DataFailed{piece.error()};
    if (piece->empty())
      throw Malformed{};  // the data end inside a block
    piece_ = *piece;
    position_ = 0;
  }

  EntryData& data_;
  std::span<const char> piece_;
  std::size_t position_ = 0;
  std::uint64_t buffer_ = 0;
  int held_ = 0;
};

// A canonical code: how many codes of each length, and the symbols in code order.
class Huffman {
 public:
  explicit Huffman(std::span<const std::uint8_t> lengths) : symbols_(lengths.size()) {
    for (const std::uint8_t length : lengths)
      ++counts_[length];
    int left = 1;
    for (int length = 1; length <= kMaxBits; ++length) {
      left = (left << 1) - counts_[length];
      if (left < 0)
        throw Malformed{};  // over-subscribed
    }
    std::array<std::uint16_t, kMaxBits + 1> offsets{};
    for (int length = 1; length < kMaxBits; ++length)
      offsets[length + 1] = offsets[length] + counts_[length];
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0)
        symbols_[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
    }
  }

  int decode(BitReader& in) const {
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
      code |= static_cast<int>(in.bits(1));
      const int count = counts_[length];
      if (code - count < first)
        return symbols_[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    throw Malformed{};  // a code no symbol has
  }

 private:
  std::array<std::uint16_t, kMaxBits + 1> counts_{};
  std::vector<std::uint16_t> symbols_;
};

// Decoded bytes gather after the last 64 KiB, which matches may reach back into.
class Window {
 public:
  explicit Window(DecodedOutput& out) : out_(out), bytes_(kWindowSize + kFlushSize) {}

  std::expected<void, DecodeError> put(char byte) {
    if (end_ == bytes_.size()) {
      if (auto flushed = flush(); !flushed)
        return flushed;
    }
    bytes_[end_++] = byte;
    return {};
  }

  std::expected<void, DecodeError> copy(std::size_t distance, std::size_t length) {
    if (distance > end_ + dropped_ || distance > kWindowSize)
      throw Malformed{};  // reaches before the start
    for (; length > 0; --length) {
      if (auto put_byte = put(bytes_[end_ - distance]); !put_byte)
        return put_byte;
    }
    return {};
  }

  // Hands over all but the last window's worth, which stays for matches.
  std::expected<void, DecodeError> flush(bool final = false) {
    const std::size_t keep = final ? 0 : std::min(end_, kWindowSize);
    if (auto put =
            out_.put(std::span<const char>(bytes_.data() + written_, end_ - keep - written_));
        !put)
      return put;
    std::memmove(bytes_.data(), bytes_.data() + end_ - keep, keep);
    dropped_ += end_ - keep;
    end_ = keep;
    written_ = keep;
    return {};
  }

 private:
  DecodedOutput& out_;
  std::vector<char> bytes_;
  std::size_t end_ = 0;
  std::size_t written_ = 0;  // bytes before this are with the output already
  std::uint64_t dropped_ = 0;
};

std::expected<void, DecodeError> stored_block(BitReader& in, Window& window) {
  in.align_to_byte();
  const std::uint32_t length = in.bits(16);
  if ((in.bits(16) ^ 0xFFFF) != length)
    throw Malformed{};
  for (std::uint32_t i = 0; i < length; ++i) {
    if (auto put = window.put(static_cast<char>(in.bits(8))); !put)
      return put;
  }
  return {};
}

std::expected<void, DecodeError> coded_block(BitReader& in, Window& window, const Huffman& lengths,
                                             const Huffman& distances) {
  while (true) {
    const int symbol = lengths.decode(in);
    if (symbol < 256) {
      if (auto put = window.put(static_cast<char>(symbol)); !put)
        return put;
      continue;
    }
    if (symbol == 256)
      return {};
    const std::size_t code = static_cast<std::size_t>(symbol) - 257;
    if (code >= kLengthBase.size())
      throw Malformed{};
    const std::size_t length = kLengthBase[code] + in.bits(kLengthExtra[code]);
    const auto distance_code = static_cast<std::size_t>(distances.decode(in));
    if (distance_code >= kDistanceBase.size())
      throw Malformed{};
    const std::size_t distance =
        kDistanceBase[distance_code] + in.bits(kDistanceExtra[distance_code]);
    if (auto copied = window.copy(distance, length); !copied)
      return copied;
  }
}

std::expected<void, DecodeError> fixed_block(BitReader& in, Window& window) {
  static const auto codes = [] {
    std::array<std::uint8_t, kMaxLengthCodes> lengths{};
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
      lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    std::array<std::uint8_t, kMaxDistanceCodes> distances{};
    distances.fill(5);
    return std::pair<Huffman, Huffman>(Huffman(lengths), Huffman(distances));
  }();
  return coded_block(in, window, codes.first, codes.second);
}

std::expected<void, DecodeError> dynamic_block(BitReader& in, Window& window) {
  const std::size_t length_count = in.bits(5) + 257;
  const std::size_t distance_count = in.bits(5) + 1;
  const std::size_t code_length_count = in.bits(4) + 4;
  std::array<std::uint8_t, 19> code_lengths{};
  for (std::size_t i = 0; i < code_length_count; ++i)
    code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.bits(3));
  const Huffman code_length_code(code_lengths);
  std::vector<std::uint8_t> lengths;
  lengths.reserve(length_count + distance_count);
  while (lengths.size() < length_count + distance_count) {
    const int symbol = code_length_code.decode(in);
    if (symbol < 16) {
      lengths.push_back(static_cast<std::uint8_t>(symbol));
      continue;
    }
    if (symbol == 16 && lengths.empty())
      throw Malformed{};
    const std::uint8_t repeated = symbol == 16 ? lengths.back() : 0;
    const std::size_t count = symbol == 16   ? 3 + in.bits(2)
                              : symbol == 17 ? 3 + in.bits(3)
                                             : 11 + in.bits(7);
    if (lengths.size() + count > length_count + distance_count)
      throw Malformed{};
    lengths.insert(lengths.end(), count, repeated);
  }
  if (lengths[256] == 0)
    throw Malformed{};  // no end-of-block code
  const std::span<const std::uint8_t> all(lengths);
  return coded_block(in, window, Huffman(all.first(length_count)),
                     Huffman(all.subspan(length_count)));
}

std::expected<void, DecodeError> inflate_blocks(BitReader& in, Window& window) {
  bool last = false;
  while (!last) {
    last = in.bits(1) == 1;
    std::expected<void, DecodeError> block;
    switch (in.bits(2)) {
      case 0:
        block = stored_block(in, window);
        break;
      case 1:
        block = fixed_block(in, window);
        break;
      case 2:
        block = dynamic_block(in, window);
        break;
      default:
        throw Malformed{};
    }
    if (!block)
      return block;
  }
  return window.flush(true);
}

}  // namespace

std::expected<void, DecodeError> inflate64(EntryData& data, DecodedOutput& out) {
  try {
    BitReader in(data);
    Window window(out);
    return inflate_blocks(in, window);
  } catch (const Malformed&) {
    return data_error("damaged Deflate64 data");
  } catch (const DataFailed& failure) {
    return data_error(failure.description);
  }
}

}  // namespace korvalis::install
