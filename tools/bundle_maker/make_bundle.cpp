// Reads the input whole, describes and rewrites it, signs, then puts both files in place.
#include "tools/bundle_maker/make_bundle.hpp"

#include <fstream>
#include <vector>

#include "core/install/unpack/zip_directory.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/unicode.hpp"
#include "tools/bundle_maker/digests.hpp"
#include "tools/bundle_maker/manifest.hpp"
#include "tools/bundle_maker/pending_file.hpp"
#include "tools/bundle_maker/version_answer.hpp"
#include "tools/bundle_maker/zip_rewrite.hpp"

namespace korvalis::bundle_maker {
namespace {

namespace fs = std::filesystem;
using Failure = std::unexpected<std::string>;

// The version stands in the manifest, in the answer and, when signed, as the one token after
// "version:" in minisign's trusted comment, which blanks would split.
std::expected<void, std::string> check_version(const std::string& version, bool signing) {
  if (version.empty())
    return Failure("the version is empty");
  // Sanitizing leaves valid UTF-8 as it is, so a version that it changes was not valid.
  if (platform::sanitize_utf8(version) != version)
    return Failure("the version is not valid UTF-8");
  for (const char c : version) {
    // The cast matters where char is signed: the first byte of an accented letter, 0xC3, would be
    // -61 there, below 0x20, and the version would be refused as holding a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return Failure("the version holds a control character");
    // "1.2 beta" therefore passes for an unsigned bundle and is refused for a signed one.
    if (signing && c == ' ')
      return Failure("a signed version cannot hold a space: the signature's comment names it");
  }
  return {};
}

std::expected<std::vector<char>, std::string> read_input(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error)
    return Failure("cannot read " + path.string() + ": " + platform::error_text(error));
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(size);
  // The size was taken before the file was opened. If the file has shrunk since, the read falls
  // short; if it has grown, peek finds another byte instead of the end. An empty file passes here
  // with no bytes.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)) || in.peek() != EOF)
    return Failure("cannot read " + path.string() + " (or it changed while read)");
  return bytes;
}

// Writes the pieces in order and returns the digest of the whole.
std::expected<std::string, std::string> write_image(const BundleImage& image,
                                                    const fs::path& path) {
  auto hash = platform::Sha256::start();
  if (!hash)
    return Failure("SHA-256 unavailable: " + platform::error_text(hash.error()));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Copies the list of spans, not the bytes. The spans own nothing, so the memory behind
  // image.kept must stay alive until this returns.
  std::vector<std::span<const char>> pieces = image.kept;
  pieces.emplace_back(image.appended);
  for (const auto piece : pieces) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    // Hashes the same piece that was just written, so the digest covers the file's bytes in their
    // order without reading it back.
    if (auto updated = hash->update(bytes); !updated)
      return Failure("SHA-256 failed: " + platform::error_text(updated.error()));
  }
  out.close();
  // Checked only after the close, because buffered bytes may reach the disk, and fail to, only
  // then. An open or write that failed earlier also leaves the stream failed, so this one test
  // covers them all.
  if (!out)
    return Failure("cannot write " + path.string());
  const auto digest = hash->digest();
  if (!digest)
    return Failure("SHA-256 failed: " + platform::error_text(digest.error()));
  return hex_digest(*digest);
}

std::expected<void, std::string> write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // As in write_image, the test follows the close so that a failed flush counts too.
  if (!out)
    return Failure("cannot write " + path.string());
  return {};
}

struct Signatures {
  std::string bundle;
  std::string manifest;
};

// minisign writes its .minisig beside what it signs: a link to the bundle and a copy of the
// manifest in a folder of their own keep them away from the maker's files.
std::expected<Signatures, std::string> sign(const SigningKey& key, const std::string& version,
                                            const fs::path& bundle, std::string_view manifest) {
  // The folder lives until this function returns, which is long enough: minisign_sign hands back
  // the signatures as text. Removing it then deletes the link to the bundle and not the bundle.
  auto work = make_work_folder();
  if (!work)
    return Failure(work.error());
  const fs::path bundle_link = work->path() / "bundle.zip";
  const fs::path manifest_copy = work->path() / "manifest.json";
  std::error_code error;
  // A relative link target would be looked up from the link's own folder, so "out/b.zip" would
  // point into the work folder; hence the absolute path.
  fs::create_symlink(fs::absolute(bundle), bundle_link, error);
  if (error)
    return Failure("cannot link the bundle for minisign: " + platform::error_text(error));
  if (auto written = write_text(manifest_copy, manifest); !written)
    return Failure(written.error());
  auto signatures = minisign_sign(key, "version:" + version, {bundle_link, manifest_copy});
  if (!signatures)
    return Failure(signatures.error());
  // The texts come back in the order the files were passed: the bundle first, then the manifest.
  return Signatures{std::move((*signatures)[0]), std::move((*signatures)[1])};
}

// Compares where the paths lead rather than how they are spelled. weakly_canonical accepts a path
// whose last parts do not exist yet, which is usual for outputs; if it fails, the absolute path is
// tidied as text instead.
bool same_file(const fs::path& a, const fs::path& b) {
  const auto resolved = [](const fs::path& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::absolute(path, error).lexically_normal() : canonical;
  };
  return resolved(a) == resolved(b);
}

// What can be refused from the job alone is refused here, before the archive is read and decoded.
std::expected<void, std::string> check_job(const BundleJob& job) {
  if (auto version = check_version(job.version, job.key.has_value()); !version)
    return version;
  // With one path for both, the answer's rename would replace the bundle just put there.
  if (same_file(job.output, job.answer))
    return Failure("the bundle and the answer cannot be one file");
  // Only tries to open the key, so that a wrong path shows up now and not after the bundle has
  // been written.
  if (job.key && !std::ifstream(job.key->secret_key))
    return Failure("cannot read the secret key " + job.key->secret_key.string());
  return {};
}

}  // namespace

std::expected<BundleMade, std::string> make_bundle(const BundleJob& job) {
  if (auto checked = check_job(job); !checked)
    return Failure(checked.error());
  // The archive stays in memory for the whole run, so nothing is read from the input's path again,
  // even when the output will replace it.
  const auto input = read_input(job.input);
  if (!input)
    return Failure(input.error());
  const auto records = install::read_zip_directory(*input);
  if (!records)
    return Failure("cannot read the archive: " + records.error());
  const auto entries = list_written_entries(*input, *records);
  if (!entries)
    return Failure(entries.error());
  const std::string manifest = manifest_text(job.version, *entries);
  const auto image = bundle_with_manifest(*input, *records, manifest);
  if (!image)
    return Failure(image.error());

  // From here on an early return destroys the pending file, which removes the temporary and leaves
  // the target alone.
  auto bundle_file = PendingFile::beside(job.output);
  if (!bundle_file)
    return Failure(bundle_file.error());
  const auto bundle_sha256 = write_image(*image, bundle_file->path());
  if (!bundle_sha256)
    return Failure(bundle_sha256.error());
  // Taken over the very string given to bundle_with_manifest, and later to sign, so digest, entry
  // and signature speak of the same bytes.
  const auto manifest_sha256 = sha256_hex(manifest);
  if (!manifest_sha256)
    return Failure(manifest_sha256.error());
  // The two empty braces are the signatures of the bundle and of the manifest; in an unsigned job
  // they stay unset and the answer leaves them out.
  AnswerFacts facts{job.version, image->size(), *bundle_sha256, {}, *manifest_sha256, {}};
  if (job.key) {
    auto signatures = sign(*job.key, job.version, bundle_file->path(), manifest);
    if (!signatures)
      return Failure(signatures.error());
    facts.signature = std::move(signatures->bundle);
    facts.manifest_signature = std::move(signatures->manifest);
  }
  auto answer_file = PendingFile::beside(job.answer);
  if (!answer_file)
    return Failure(answer_file.error());
  if (auto written = write_text(answer_file->path(), version_answer(facts).dump(2) + "\n");
      !written)
    return Failure(written.error());
  // Both temporaries are complete now, and a failure before this point leaves both targets as they
  // were. The bundle moves first, so the new answer does not appear ahead of the bundle whose size
  // and digest it gives.
  if (auto moved = bundle_file->commit(); !moved)
    return Failure(moved.error());
  if (auto moved = answer_file->commit(); !moved)
    return Failure(moved.error());
  return BundleMade{image->size(), *bundle_sha256, entries->size(), image->dropped_prefix};
}

}  // namespace korvalis::bundle_maker
