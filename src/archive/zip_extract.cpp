#include "archive/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kabuk::archive {
namespace {

constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;
constexpr std::size_t kCopyBufferSize = 64 * 1024;

ZipError make_error(ZipError::Kind kind, std::string_view reason) { return ZipError{kind, std::string(reason)}; }

ZipError os_error(int err) { return ZipError{ZipError::Kind::io, std::strerror(err)}; }

// Sorts a libzip error into the three kinds the updater reports.
ZipError from_libzip(zip_error_t* err) {
  const int code = zip_error_code_zip(err);
  const char* text = zip_error_strerror(err);
  switch (code) {
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_OPNOTSUPP:
      return make_error(ZipError::Kind::unsupported, text);
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
      return make_error(ZipError::Kind::io, text);
    default:
      return make_error(ZipError::Kind::invalid, text);
  }
}

ZipError from_libzip_code(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  ZipError e = from_libzip(&err);
  zip_error_fini(&err);
  return e;
}

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) { reset(); fd_ = o.fd_; o.fd_ = -1; }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes and reports close's own failure (a late write error on some file systems).
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

struct Entry {
  zip_uint64_t index = 0;
  std::vector<std::string> components;
  bool folder = false;
};

bool is_symlink(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Opens (creating when missing) the sub-folder `name` of `parent` without following links.
expected<Fd, ZipError> open_folder(int parent, const std::string& name) {
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.valid()) return fd;
  if (errno != ENOENT) return unexpected(os_error(errno));
  if (::mkdirat(parent, name.c_str(), kFolderMode) != 0 && errno != EEXIST) return unexpected(os_error(errno));
  fd = Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return unexpected(os_error(errno));
  return fd;
}

bool write_all(int fd, const char* data, std::size_t size, int& err) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

expected<void, ZipError> extract_file(zip_t* za, const Entry& entry, int folder, std::vector<char>& buffer) {
  std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(za, entry.index, 0));
  if (!in) return unexpected(from_libzip(zip_get_error(za)));
  const std::string& name = entry.components.back();
  Fd out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!out.valid()) return unexpected(os_error(errno));
  auto fail = [&](ZipError e) -> expected<void, ZipError> {
    out = Fd();
    ::unlinkat(folder, name.c_str(), 0);  // no half-written or unchecked file stays behind
    return unexpected(std::move(e));
  };
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) return fail(from_libzip(zip_file_get_error(in.get())));
    if (n == 0) break;
    int err = 0;
    if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n), err)) return fail(os_error(err));
  }
  if (const int err = out.close_checked(); err != 0) return fail(os_error(err));
  return {};
}

expected<std::vector<Entry>, ZipError> check_entries(zip_t* za) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return unexpected(from_libzip(zip_get_error(za)));
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0) return unexpected(from_libzip(zip_get_error(za)));
    if (!(st.valid & ZIP_STAT_NAME) || st.name == nullptr)
      return unexpected(make_error(ZipError::Kind::invalid, kInvalidFilePath));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return unexpected(make_error(ZipError::Kind::unsupported, kPasswordRequired));
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE)
      return unexpected(make_error(ZipError::Kind::unsupported, kCompressionNotSupported));
    if (is_symlink(za, i)) return unexpected(make_error(ZipError::Kind::unsupported, kSymlinkNotSupported));
    const std::string_view name(st.name);
    auto components = safe_entry_components(name);
    if (!components) return unexpected(make_error(ZipError::Kind::invalid, kInvalidFilePath));
    const bool folder = name.back() == '/';
    if (components->empty()) {
      if (folder) continue;  // "./": the destination itself
      return unexpected(make_error(ZipError::Kind::invalid, kInvalidFilePath));
    }
    entries.push_back(Entry{i, std::move(*components), folder});
  }
  return entries;
}

}  // namespace

std::string ZipError::display() const {
  switch (kind) {
    case Kind::invalid: return std::string(kInvalidArchivePrefix) + reason;
    case Kind::unsupported: return std::string(kUnsupportedArchivePrefix) + reason;
    case Kind::io: break;
  }
  return std::string(kIoError);
}

std::optional<std::vector<std::string>> safe_entry_components(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") components.emplace_back(part);
    start = end + 1;
  }
  return components;
}

expected<void, ZipError> extract_zip(std::span<const std::uint8_t> data, const std::filesystem::path& destination) {
  try {
    // libzip takes an empty source for a new, empty archive; a payload of no bytes is none.
    if (data.empty()) return unexpected(from_libzip_code(ZIP_ER_NOZIP));
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &err);
    if (source == nullptr) {
      ZipError e = from_libzip(&err);
      zip_error_fini(&err);
      return unexpected(std::move(e));
    }
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!za) {
      zip_source_free(source);
      ZipError e = from_libzip(&err);
      zip_error_fini(&err);
      return unexpected(std::move(e));
    }
    zip_error_fini(&err);

    auto entries = check_entries(za.get());
    if (!entries) return unexpected(std::move(entries).error());

    Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return unexpected(os_error(errno));
    std::vector<char> buffer(kCopyBufferSize);
    for (const Entry& entry : *entries) {
      const std::size_t folders = entry.folder ? entry.components.size() : entry.components.size() - 1;
      Fd parent;
      int at = root.get();
      for (std::size_t k = 0; k < folders; ++k) {
        auto next = open_folder(at, entry.components[k]);
        if (!next) return unexpected(std::move(next).error());
        parent = std::move(next).value();
        at = parent.get();
      }
      if (entry.folder) continue;
      auto written = extract_file(za.get(), entry, at, buffer);
      if (!written) return written;
    }
    return {};
  } catch (const std::bad_alloc&) {
    return unexpected(from_libzip_code(ZIP_ER_MEMORY));
  }
}

}  // namespace kabuk::archive
