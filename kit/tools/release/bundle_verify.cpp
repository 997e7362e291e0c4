#include "bundle_verify.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "authenticode.h"
#include "sha256.h"

extern char** environ;

namespace packplug::release {
namespace {

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '+' ||
         c == '-';
}

// Letters, digits and . _ + -, in parts split by /, none starting with a
// dot; a folder's name may end in /.
bool plain_name(const std::string& name) {
  std::string rest = name;
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = rest.find('/', start);
    const std::string part = rest.substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || !std::isalnum(static_cast<unsigned char>(part[0])) ||
        !std::all_of(part.begin(), part.end(), name_char)) {
      return false;
    }
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool is_hex(const std::string& text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void refused(std::ostream& out, const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) out << "  REFUSED   " << problem << "\n";
}

// The structure: zip faults, one top folder of plain files.
bool holds_together(Bundle& bundle, std::ostream& out, std::string& refusal) {
  const auto& entries = bundle.zip.entries;
  const std::string& label = bundle.label;
  if (!bundle.zip.faults.empty()) {
    std::vector<std::string> problems;
    for (const std::string& fault : bundle.zip.faults) problems.push_back(label + ": " + fault);
    refused(out, problems);
    refusal = label + " does not hold together as a zip (above)";
    return false;
  }
  if (entries.empty()) {
    refusal = label + ": an empty zip";
    return false;
  }
  std::string first = entries[0].name.substr(0, entries[0].name.find('/'));
  for (const ZipEntry& entry : entries) {
    if (entry.name.find('/') != std::string::npos) {
      first = entry.name.substr(0, entry.name.find('/'));
      break;
    }
  }
  std::vector<std::string> problems;
  for (const ZipEntry& entry : entries) {
    const std::string& name = entry.name;
    if (!plain_name(name)) {
      problems.push_back("\"" + name +
                         "\": not a plain name (letters, digits, . _ + -; no leading dot)");
    } else if (name.substr(0, name.find('/')) != first || name == first) {
      problems.push_back(name + ": outside the one top folder " + first + "/");
    } else if (entry.is_symbolic_link()) {
      problems.push_back(name + ": a symbolic link");
    } else if (entry.is_folder()) {
      const std::string folder = name.back() == '/' ? name : name + "/";
      const bool holds = std::any_of(entries.begin(), entries.end(), [&](const ZipEntry& other) {
        return other.name.size() > folder.size() &&
               other.name.compare(0, folder.size(), folder) == 0;
      });
      if (!holds) problems.push_back(name + ": an empty folder");
    } else if (entry.mode() != 0 && (entry.mode() & 0170000) != 0100000) {
      problems.push_back(name + ": not a plain file");
    }
  }
  // Windows sees names differing only in case as one file.
  std::map<std::string, int> seen;
  for (const ZipEntry& entry : entries) {
    if (++seen[lower(entry.name)] == 2) {
      problems.push_back(lower(entry.name) + ": in the zip more than once (letter case aside)");
    }
  }
  if (problems.empty()) {
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const ZipEntry& entry = entries[index];
      if (entry.is_folder()) continue;
      BundleFile file{entry.name.substr(first.size() + 1), index, {}};
      std::string why;
      if (!unpack(bundle.zip, entry, file.content, why)) {
        problems.push_back(entry.name + ": " + why);
        continue;
      }
      bundle.index[file.name] = bundle.files.size();
      bundle.files.push_back(std::move(file));
    }
  }
  if (!problems.empty()) {
    refused(out, problems);
    refusal = label + " does not hold together as a bundle (above)";
    return false;
  }
  bundle.top = first;
  return true;
}

// SHA256SUMS lists exactly the other files, each with its sum.
bool consistent(const Bundle& bundle, std::ostream& out, std::string& refusal) {
  const std::string& label = bundle.label;
  const BundleFile* sums = bundle.find("SHA256SUMS");
  if (!sums) {
    refusal = label + ": no SHA256SUMS in " + bundle.top + "/";
    return false;
  }
  const BundleFile* source = bundle.find("SOURCE");
  if (!source) {
    refusal = label + ": no SOURCE in " + bundle.top + "/";
    return false;
  }
  std::vector<std::string> problems;
  if (!sums->content.empty() && sums->content.back() != '\n') {
    problems.push_back("SHA256SUMS: its last line is unfinished");
  }
  std::set<std::string> listed;
  for (const std::string& line : lines_of(sums->content)) {
    const std::string sum = line.substr(0, 64);
    const std::string name = line.size() > 66 ? line.substr(66) : "";
    if (!is_hex(sum, 64) || line.compare(64, 2, "  ") != 0 || !plain_name(name) ||
        name.back() == '/') {
      problems.push_back("SHA256SUMS: \"" + line + "\" is not a line of sha256sum's");
      continue;
    }
    const BundleFile* file = bundle.find(name);
    if (name == "SHA256SUMS") {
      problems.push_back("SHA256SUMS: lists itself");
    } else if (listed.count(name)) {
      problems.push_back(name + ": listed twice in SHA256SUMS");
    } else if (!file) {
      problems.push_back(name + ": listed in SHA256SUMS, not in the bundle");
    } else if (const std::string actual = sha256_hex(file->content); actual != sum) {
      problems.push_back(name + ": not what SHA256SUMS lists (the file's sum is " + actual +
                         ", SHA256SUMS has " + sum + ")");
    }
    listed.insert(name);
  }
  std::vector<std::string> names;
  for (const BundleFile& file : bundle.files) names.push_back(file.name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name != "SHA256SUMS" && !listed.count(name)) {
      problems.push_back(name + ": in the bundle, not in SHA256SUMS");
    }
  }
  if (!problems.empty()) {
    refused(out, problems);
    refusal = label + " does not match its own SHA256SUMS (above)";
    return false;
  }
  std::string text = source->content;
  const bool one_line = !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.rfind("development build", 0) == 0) {
    refusal = label + " is a development bundle, which cannot be verified: its SOURCE says \"" +
              text + "\"";
    return false;
  }
  if (!one_line || !(is_hex(text, 40) || is_hex(text, 64))) {
    refusal = label + ": SOURCE does not name a commit: \"" + text + "\"";
    return false;
  }
  return true;
}

// Each signature signs its own file's bytes; with a certificate, verifies.
bool signatures_own(const Bundle& bundle, const Options& options, std::ostream& out,
                    std::string& refusal) {
  std::map<std::string, std::string> digest_of;  // every program's own digest
  for (const BundleFile& file : bundle.files) {
    PeLayout layout;
    if (pe_layout(file.content, layout)) {
      digest_of[file.name] = authenticode_digest(file.content, layout);
    }
  }
  std::vector<std::string> problems;
  for (const BundleFile& file : bundle.files) {
    PeLayout layout;
    if (!pe_layout(file.content, layout)) continue;
    const SignedDigest signature = signed_digest(file.content, layout);
    if (!layout.table_size) {
      if (!options.certificate.empty() && lower(file.name).size() > 4 &&
          lower(file.name).compare(file.name.size() - 4, 4, ".dll") == 0) {
        problems.push_back(file.name + ": not signed, though the bundle's certificate was given");
      }
      continue;
    }
    if (!signature.read) {
      problems.push_back(file.name + ": " + signature.why);
      continue;
    }
    if (signature.algorithm != "sha256") {
      problems.push_back(file.name + ": signed with a digest other than SHA-256 (" +
                         signature.algorithm + ")");
      continue;
    }
    if (signature.digest != digest_of[file.name]) {
      std::string from;
      for (const auto& [name, digest] : digest_of) {
        if (name != file.name && digest == signature.digest) from = name;
      }
      problems.push_back(
          file.name + ": its signature is not its own: it signs " +
          (from.empty() ? "bytes that are no file of this bundle (digest " + signature.digest + ")"
                        : from + "'s bytes: the signature came from " + from));
      continue;
    }
    if (!options.certificate.empty()) {
      char folder[] = "/tmp/release-verify-XXXXXX";
      if (!mkdtemp(folder)) {
        problems.push_back(file.name + ": no folder to check its signature in");
        continue;
      }
      const std::string path = std::string(folder) + "/program";
      std::ofstream(path, std::ios::binary) << file.content;
      const int status = options.run({"osslsigncode", "verify", "-CAfile", options.certificate,
                                      "-time", std::to_string(std::time(nullptr)), "-in", path});
      std::remove(path.c_str());
      rmdir(folder);
      if (status != 0) {
        problems.push_back(file.name + ": its signature does not verify against " +
                           options.certificate + " (osslsigncode verify)");
      }
    }
  }
  if (!problems.empty()) {
    refused(out, problems);
    refusal = bundle.label + ": a signature is not as it must be (above)";
    return false;
  }
  return true;
}

std::string quoted_bytes(const std::string& text) {
  if (text.empty()) return "none";
  bool printable = std::all_of(text.begin(), text.end(),
                               [](char c) { return c >= ' ' && c <= '~' && c != '"'; });
  if (printable && text.size() <= 60) return "\"" + text + "\"";
  return std::to_string(text.size()) + " bytes " + hex(text.substr(0, 24)) +
         (text.size() > 24 ? "..." : "");
}

std::string octal(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0%o", value);
  return text;
}

std::string attributes(const ZipEntry& entry) {
  if (entry.made_by >> 8 == 3) return "mode " + octal(entry.external_attributes >> 16);
  char text[32];
  std::snprintf(text, sizeof text, "attributes 0x%08x", entry.external_attributes);
  return text;
}

// The fields of one entry as a reader of the zip sees them, besides its
// name and its content.
std::vector<std::pair<std::string, std::string>> fields(const ZipEntry& entry) {
  return {{"made by (version and system)", std::to_string(entry.made_by)},
          {"version needed", std::to_string(entry.needed)},
          {"flags", std::to_string(entry.flags)},
          {"method", std::to_string(entry.method)},
          {"time", dos_time(entry.date, entry.time)},
          {"external attributes", attributes(entry)},
          {"internal attributes", std::to_string(entry.internal_attributes)},
          {"extra field", quoted_bytes(entry.extra)},
          {"comment", quoted_bytes(entry.comment)},
          {"disk", std::to_string(entry.disk)}};
}

void line_diff(const std::string& published, const std::string& rebuilt, std::ostream& out) {
  const auto theirs = lines_of(published);
  const auto ours = lines_of(rebuilt);
  int shown = 0;
  for (const auto& line : theirs) {
    if (std::find(ours.begin(), ours.end(), line) == ours.end() && shown++ < 6) {
      out << "      published:" << line << "\n";
    }
  }
  for (const auto& line : ours) {
    if (std::find(theirs.begin(), theirs.end(), line) == theirs.end() && shown++ < 12) {
      out << "      rebuilt:  " << line << "\n";
    }
  }
}

}  // namespace

const BundleFile* Bundle::find(const std::string& name) const {
  const auto found = index.find(name);
  return found == index.end() ? nullptr : &files[found->second];
}

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return 127;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool load_bundle(std::string bytes, const std::string& label, const Options& options,
                 Bundle& bundle, std::ostream& out, std::string& refusal) {
  bundle = Bundle{};
  bundle.label = label;
  std::string why;
  if (!read_zip(std::move(bytes), bundle.zip, why)) {
    refusal = label + ": " + why;
    return false;
  }
  return holds_together(bundle, out, refusal) && consistent(bundle, out, refusal) &&
         signatures_own(bundle, options, out, refusal);
}

std::string source_commit(const Bundle& bundle) {
  const BundleFile* source = bundle.find("SOURCE");
  if (!source) return "";
  std::string text = source->content;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string plugin_module(const Bundle& bundle) {
  std::string module;
  for (const BundleFile& file : bundle.files) {
    const std::string& name = file.name;
    if (name.rfind("x86/", 0) != 0 || name.size() < 9 || name.find('/', 4) != std::string::npos ||
        name.compare(name.size() - 4, 4, ".dll") != 0) {
      continue;
    }
    const std::string candidate = name.substr(4, name.size() - 8);
    if (bundle.top.rfind(candidate + "-", 0) == 0) {
      if (!module.empty()) return "";
      module = candidate;
    }
  }
  return module;
}

bool compare_bundles(const Bundle& rebuilt, const Bundle& published, std::ostream& out) {
  int differ = 0;
  if (rebuilt.top != published.top) {
    out << "  DIFFERS   top folder (published " << published.top << "/, rebuilt " << rebuilt.top
        << "/)\n";
    ++differ;
  }
  // Signatures first: a published program signed where the rebuilt one is
  // not gets the published signature attached before comparing, since only
  // its maker holds the key.
  std::map<std::string, std::string> carried;  // what the rebuilt file becomes
  std::map<std::string, std::string> how;
  for (const BundleFile& file : published.files) {
    const BundleFile* twin = rebuilt.find(file.name);
    if (!twin || file.name == "SHA256SUMS") continue;
    carried[file.name] = twin->content;
    PeLayout published_layout;
    PeLayout rebuilt_layout;
    if (!pe_layout(file.content, published_layout) || !published_layout.table_size) {
      how[file.name] = "unsigned";
    } else if (!pe_layout(twin->content, rebuilt_layout)) {
      how[file.name] = "signed; the signature would not attach to the rebuilt file";
    } else if (rebuilt_layout.table_size) {
      how[file.name] = "signed in both";
    } else {
      carried[file.name] =
          attach_signature(twin->content, rebuilt_layout, file.content, published_layout);
      how[file.name] = "signature carried over";
    }
  }
  std::string sums;
  if (const BundleFile* rebuilt_sums = rebuilt.find("SHA256SUMS")) {
    for (const std::string& line : lines_of(rebuilt_sums->content)) {
      const std::string name = line.size() > 66 ? line.substr(66) : "";
      const auto found = carried.find(name);
      sums += (found != carried.end() ? sha256_hex(found->second) : line.substr(0, 64)) + "  " +
              name + "\n";
    }
    carried["SHA256SUMS"] = sums;
    how["SHA256SUMS"] = "summed over the rebuilt files as signed";
  }
  std::set<std::string> names;
  for (const BundleFile& file : published.files) names.insert(file.name);
  for (const BundleFile& file : rebuilt.files) names.insert(file.name);
  std::set<std::string> same_content;
  for (const std::string& name : names) {
    const BundleFile* ours = rebuilt.find(name);
    const BundleFile* theirs = published.find(name);
    const std::string manner = how.count(name) ? how[name] : "compared";
    if (!ours) {
      out << "  EXTRA     " << name
          << " (in the published bundle only: the rebuild makes no such file)\n";
    } else if (!theirs) {
      out << "  MISSING   " << name << " (the rebuild makes it; the published bundle lacks it)\n";
    } else if (carried[name] == theirs->content) {
      out << "  same      " << name << " (" << manner << ")\n";
      same_content.insert(name);
      continue;
    } else {
      out << "  DIFFERS   " << name << " (" << manner
          << ": the published bytes are not the rebuilt ones)\n";
      if (name == "SOURCE" || name == "SHA256SUMS") line_diff(theirs->content, carried[name], out);
    }
    ++differ;
  }

  // The zip itself: its comment, the order of its entries, and each entry's
  // fields, which a reader of the zip sees as much as the files.
  if (published.zip.comment != rebuilt.zip.comment) {
    out << "  DIFFERS   the zip's comment (published " << quoted_bytes(published.zip.comment)
        << ", rebuilt " << quoted_bytes(rebuilt.zip.comment) << ")\n";
    ++differ;
  }
  auto order = [&](const Bundle& bundle, const Bundle& other) {
    std::vector<std::string> out_names;
    for (const BundleFile& file : bundle.files) {
      if (other.find(file.name)) out_names.push_back(file.name);
    }
    return out_names;
  };
  const auto published_order = order(published, rebuilt);
  const auto rebuilt_order = order(rebuilt, published);
  if (published_order != rebuilt_order) {
    std::string theirs;
    std::string ours;
    for (const auto& name : published_order) theirs += " " + name;
    for (const auto& name : rebuilt_order) ours += " " + name;
    out << "  DIFFERS   the order of the zip's entries (published:" << theirs
        << "; rebuilt:" << ours << ")\n";
    ++differ;
  }
  for (const BundleFile& file : published.files) {
    const BundleFile* twin = rebuilt.find(file.name);
    if (!twin) continue;
    const ZipEntry& theirs = published.zip.entries[file.entry];
    const ZipEntry& ours = rebuilt.zip.entries[twin->entry];
    const auto their_fields = fields(theirs);
    const auto our_fields = fields(ours);
    for (std::size_t i = 0; i < their_fields.size(); ++i) {
      if (their_fields[i].second != our_fields[i].second) {
        out << "  DIFFERS   " << file.name << ": its zip entry's " << their_fields[i].first
            << " (published " << their_fields[i].second << ", rebuilt " << our_fields[i].second
            << ")\n";
        ++differ;
      }
    }
    // The same content, as the rebuild packs it: the same packed bytes.
    if (same_content.count(file.name) && file.content == twin->content &&
        theirs.compressed(published.zip.bytes) != ours.compressed(rebuilt.zip.bytes)) {
      out << "  DIFFERS   " << file.name
          << ": its zip entry's packed data (the same content, packed otherwise)\n";
      ++differ;
    }
  }
  if (differ) {
    out << "verify-release: " << published.label << " is not what its source builds: " << differ
        << " difference(s) above\n";
    return false;
  }
  return true;
}

}  // namespace packplug::release
