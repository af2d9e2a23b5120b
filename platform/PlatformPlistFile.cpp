/*
 * Reads a property-list file into a dictionary node and writes one back through a temporary file
 * that is renamed over the target. Reading tells three outcomes apart: a node, a null with an
 * empty reason for a missing file, and a null with a reason for everything else. Writing creates
 * the folders, serialises, fills and syncs the temporary file, and only then renames it, so a
 * failure before that leaves the old file in place.
 */
#include "PlatformPlistFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

bool MakeDirectories(const std::string& path) {
  std::string partial;
  for (size_t pos = 0; pos != std::string::npos;) {
    // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a", then "/a/b" once no slash
    // is left. An existing level counts as success.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The node's XML form read back; takes the node.
plist_t XmlRoundTrip(plist_t node) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  plist_free(node);
  plist_t copy = nullptr;
  if (xml) plist_from_xml(xml, length, &copy);
  plist_to_xml_free(xml);
  return copy;
}

bool Fail(std::string* error, const char* what) {
  if (error) *error = std::string(what) + ": " + std::strerror(errno);
  return false;
}

}  // namespace

plist_t PlistDictionaryRead(const std::string& path, std::string* failure) {
  std::string reason;
  plist_t root = nullptr;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    std::vector<char> data;
    char chunk[65536];
    size_t n;
    // Stops once the data passes UINT32_MAX, because the parser takes a 32-bit length; the size is
    // then refused below.
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && data.size() <= UINT32_MAX)
      data.insert(data.end(), chunk, chunk + n);
    const bool readError = ferror(f) != 0;
    fclose(f);
    if (readError)
      reason = "read error";
    else if (data.empty())
      root = plist_new_dict();
    else if (data.size() > UINT32_MAX)
      reason = "too large";
    else if (plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root), !root)
      reason = "not a property list";
    else if (plist_is_binary(data.data(), static_cast<uint32_t>(data.size())) && !(root = XmlRoundTrip(root)))
      reason = "not writable back as a property list";
    else if (plist_get_node_type(root) != PLIST_DICT) {
      plist_free(root);
      root = nullptr;
      reason = "not a dictionary";
    }
  } else if (errno != ENOENT) {
    reason = std::string("cannot be opened: ") + std::strerror(errno);
  }
  // Also set on success, to an empty text, so a caller's old reason does not linger.
  if (failure) *failure = reason;
  return root;
}

const char* PlistTextGet(plist_t node) { return plist_get_string_ptr(node, nullptr); }

bool PlistFileWrite(const std::string& path, plist_t root, std::string* error) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && !MakeDirectories(path.substr(0, slash))) return Fail(error, "mkdir");
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  if (!xml) {
    if (error) *error = "the property list could not be serialised";
    return false;
  }
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  bool ok = fd >= 0 || Fail(error, "mkstemp");
  if (fd >= 0) {
    ok = fchmod(fd, 0600) == 0 || Fail(error, "fchmod");
    for (uint32_t written = 0; ok && written < length;) {
      const ssize_t w = write(fd, xml + written, length - written);
      if (w < 0 && errno == EINTR) continue;
      // A write may take only part of the data, so the loop continues from written; a result of 0
      // counts as failure and cannot spin forever.
      ok = w > 0 || Fail(error, "write");
      if (ok) written += static_cast<uint32_t>(w);
    }
    // Synced before the rename, so that the new name does not come to stand for data still
    // unwritten after a crash.
    ok = ok && (fsync(fd) == 0 || Fail(error, "fsync"));
    // The close comes first in the expression so that the descriptor is closed even when an
    // earlier step failed.
    ok = (close(fd) == 0 || Fail(error, "close")) && ok;
    ok = ok && (rename(temp.c_str(), path.c_str()) == 0 || Fail(error, "rename"));
    if (!ok) unlink(temp.c_str());
  }
  plist_to_xml_free(xml);
  return ok;
}

}  // namespace platform
