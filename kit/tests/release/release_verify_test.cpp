// release-verify's judgement on crafted bundles: each zip is written here
// byte by byte, so every field a tamperer could change is changed alone,
// and the line that must name it is required.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "authenticode.h"
#include "bundle_verify.h"
#include "sha256.h"

namespace packplug::release {
namespace {

// Builds zip bundles byte by byte, changes them, and checks which line load_bundle or
// compare_bundles gives for each change. Names and contents come from files_built, bundle_of adds
// the sums and makes a Zip, and Zip::bytes lays it out, its numbers written low byte first. For
// signatures, signed_with builds the DER by hand and attaches it to an image. A test changes
// either the files before bundle_of, which keeps SHA256SUMS in step with them, or the Zip after
// it, which leaves the contents alone.
void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}
// Low half first, so the local header's mark 0x04034b50 goes out as the bytes 50 4b 03 04, which
// begin with "PK".
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// The CRC-32 a zip stores, worked out one bit at a time. 0u - (crc & 1u) is all ones when the low
// bit is set and zero when it is not, so the polynomial is mixed in without a branch. Empty data
// gives 0.
std::uint32_t crc_of(const std::string& data) {
  std::uint32_t crc = 0xffffffffu;
  for (const char c : data) {
    // Where char is signed, a byte of 0x80 or more would sign-extend without this cast and disturb
    // the upper 24 bits.
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// One entry as a zip writer would make it, stored; every field settable.
struct Entry {
  std::string name;
  std::string content;
  std::uint16_t made_by = 0x031e;  // Unix, zip 3.0
  // Hours, minutes and two-second steps packed in 5, 6 and 5 bits: 0x5a00 is 11:16:00, and 0x5a01
  // is 11:16:02.
  std::uint16_t time = 0x5a00;
  // Years since 1980, month and day in 7, 4 and 5 bits: 41, 1 and 1, which is 2021-01-01.
  std::uint16_t date = 0x5221;
  // The Unix mode sits in the upper 16 bits; 0100644 is a regular file its owner may write and
  // others may read.
  std::uint32_t external = 0100644u << 16;
  std::string extra;
  std::uint16_t local_time_change = 0;  // added to the local header's time only
};

// Both headers of an entry are written from the same Entry, so they agree unless local_time_change
// is set.
struct Zip {
  std::vector<Entry> entries;
  std::string comment;
  std::string between;  // stray bytes after the first entry
  std::string bytes() const {
    std::string out;
    std::string directory;
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const Entry& e = entries[index];
      // Taken before the local header is written, since the central directory must point at that
      // header's first byte.
      const auto offset = static_cast<std::uint32_t>(out.size());
      const auto size = static_cast<std::uint32_t>(e.content.size());
      put32(out, 0x04034b50);
      put16(out, 10);
      put16(out, 0);
      put16(out, 0);
      put16(out, static_cast<std::uint16_t>(e.time + e.local_time_change));
      put16(out, e.date);
      put32(out, crc_of(e.content));
      // The compressed and the plain size; the entry is stored, so they are equal.
      put32(out, size);
      put32(out, size);
      put16(out, static_cast<std::uint32_t>(e.name.size()));
      put16(out, static_cast<std::uint32_t>(e.extra.size()));
      out += e.name + e.extra + e.content;
      // Later entries take their offsets from out.size(), so they still point at their headers and
      // the gap itself is the one thing out of place.
      if (index == 0) out += between;
      put32(directory, 0x02014b50);
      put16(directory, e.made_by);
      put16(directory, 10);
      put16(directory, 0);
      put16(directory, 0);
      put16(directory, e.time);
      put16(directory, e.date);
      put32(directory, crc_of(e.content));
      put32(directory, size);
      put32(directory, size);
      put16(directory, static_cast<std::uint32_t>(e.name.size()));
      put16(directory, static_cast<std::uint32_t>(e.extra.size()));
      put16(directory, 0);
      put16(directory, 0);
      put16(directory, 0);
      put32(directory, e.external);
      put32(directory, offset);
      directory += e.name + e.extra;
    }
    // Noted before the directory is appended, because the end record gives the place where the
    // directory starts.
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    // The length covers the comment, so a comment lies inside the zip, while bytes added after
    // bytes() returns lie past its end.
    put16(out, static_cast<std::uint32_t>(comment.size()));
    return out + comment;
  }
};

// A small PE32+ image: headers a verifier reads, then FILL.
std::string program(char fill) {
  std::string image(1024, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // The field at 0x3c gives the offset of the PE signature, here 0x80. The optional header follows
  // 4 bytes of signature and 20 of file header, at 0x98, and its first two bytes, 0b 02, mark
  // PE32+.
  image[0x3c] = static_cast<char>(0x80);
  image.replace(0x80, 4, std::string("PE\0\0", 4));
  image[0x98] = 0x0b;
  image[0x99] = 0x02;
  // The pattern repeats every 7 bytes: 'a' fills with a to g and 'p' with p to v, so the two
  // programs differ and so do their digests.
  for (std::size_t at = 0x200; at < image.size(); ++at) {
    image[at] = static_cast<char>(fill + static_cast<char>(at % 7));
  }
  return image;
}

// One DER element: tag, length, body. A body under 128 bytes has a single length byte; a longer
// one has 0x82 and two bytes, high byte first, so 300 is written 82 01 2c. Two bytes hold lengths
// up to 65,535.
std::string der(unsigned tag, const std::string& body) {
  std::string out(1, static_cast<char>(tag));
  if (body.size() < 128) {
    out.push_back(static_cast<char>(body.size()));
  } else {
    out.push_back(static_cast<char>(0x82));
    out.push_back(static_cast<char>(body.size() >> 8));
    out.push_back(static_cast<char>(body.size() & 0xff));
  }
  return out + body;
}
std::string from_hex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// IMAGE signed over DIGEST (hex): a PKCS#7 signed data whose Authenticode
// content carries it, in a certificate table after the image.
std::string signed_with(std::string image, const std::string& digest) {
  // Built from the inside out, since each length needs its finished body. The tags are 0x30
  // sequence, 0x31 set, 0x06 object identifier, 0x04 octet string, 0x05 null and 0xa0 a tagged
  // wrapper.
  const std::string sha256 = der(0x06, from_hex("608648016503040201"));
  const std::string digest_info =
      der(0x30, der(0x30, sha256 + der(0x05, "")) + der(0x04, from_hex(digest)));
  const std::string indirect =
      der(0x30, der(0x06, from_hex("2b060104018237020104")) +
                    der(0xa0, der(0x30, der(0x30, der(0x06, from_hex("2b06010401823702011e"))) +
                                            digest_info)));
  // Carries no certificate and no signer, so it can show which digest a signature holds but not
  // whether a real tool would verify it; the certificate test replaces that tool with a function.
  const std::string signed_data = der(0x30, der(0x02, "\x01") + der(0x31, "") + indirect);
  const std::string content =
      der(0x30, der(0x06, from_hex("2a864886f70d010702")) + der(0xa0, signed_data));
  std::string table;
  // The length counts the 8 bytes of this header but not the padding added below, while the
  // directory entry further down takes the padded size.
  put32(table, static_cast<std::uint32_t>(8 + content.size()));
  put16(table, 0x0200);
  put16(table, 0x0002);
  table += content;
  // The outer % 8 turns a padding of 8 into 0 when the size is already a multiple: 13 bytes gain
  // 3, 16 gain none.
  table.append((8 - table.size() % 8) % 8, '\0');
  // The table placed by hand, then attached as a signer writes it (the
  // real signer's bytes are the shell test's).
  std::string donor = image;
  donor.append((8 - donor.size() % 8) % 8, '\0');
  const auto offset = static_cast<std::uint32_t>(donor.size());
  donor += table;
  std::string entry;
  put32(entry, offset);
  put32(entry, static_cast<std::uint32_t>(table.size()));
  // The certificate table's entry in the data directories: they start 112 bytes into a PE32+
  // optional header, and this is the fifth of 8 bytes each, so 0x98 + 112 + 32 is 0x128. Unlike
  // the other entries it holds a file offset, not a virtual address.
  donor.replace(0x128, 8, entry);
  PeLayout layout;
  PeLayout donor_layout;
  // EXPECT rather than ASSERT, which returns no value and so cannot be used in a function that
  // returns a string.
  EXPECT_TRUE(pe_layout(image, layout) && pe_layout(donor, donor_layout));
  return attach_signature(image, layout, donor, donor_layout);
}

std::string own_digest(const std::string& image) {
  PeLayout layout;
  EXPECT_TRUE(pe_layout(image, layout));
  return authenticode_digest(image, layout);
}

// Goes before the zip's entry names only; the names inside SHA256SUMS are written without it.
const std::string kTop = "plug-1.2.3.4/";

// The bundle's files in its order, SHA256SUMS made over them.
Zip bundle_of(std::vector<std::pair<std::string, std::string>> files) {
  std::string sums;
  for (const auto& [name, content] : files) sums += sha256_hex(content) + "  " + name + "\n";
  // Inserted once the sums are made, so SHA256SUMS does not list itself. It takes second place and
  // moves the rest down one: the DLL is files[2] but entries[3]. At least one file must be given.
  files.insert(files.begin() + 1, {"SHA256SUMS", sums});
  Zip zip;
  for (const auto& [name, content] : files) {
    Entry entry;
    entry.name = kTop + name;
    entry.content = content;
    zip.entries.push_back(entry);
  }
  return zip;
}

// The order matters, as the tests reach the DLL and plughost.exe by index.
std::vector<std::pair<std::string, std::string>> files_built() {
  return {{"README.md", "# plug\n"},
          {"SOURCE", "0123456789abcdef0123456789abcdef01234567\n"},
          {"x64/plug.dll", program('a')},
          {"x64/plughost.exe", program('p')}};
}

struct Verdict {
  bool passed = false;
  std::string lines;
};

// The refusal is joined to the printed lines, so a test finds its message whichever of the two
// carries it. The empty options give no certificate.
Verdict load(const Zip& zip, Bundle& bundle) {
  std::ostringstream out;
  std::string refusal;
  Verdict verdict;
  verdict.passed = load_bundle(zip.bytes(), "published.zip", {}, bundle, out, refusal);
  verdict.lines = out.str() + refusal;
  return verdict;
}

// The published zip is loaded first, and if that fails its lines are returned with nothing
// compared. The rebuilt zip must load, or the test's own input is wrong. After a comparison, the
// lines are those of compare_bundles alone.
Verdict compare(const Zip& rebuilt_zip, const Zip& published_zip) {
  Bundle rebuilt;
  Bundle published;
  Verdict verdict = load(published_zip, published);
  if (!verdict.passed) return verdict;
  Verdict ours = load(rebuilt_zip, rebuilt);
  EXPECT_TRUE(ours.passed) << ours.lines;
  std::ostringstream out;
  verdict.passed = compare_bundles(rebuilt, published, out);
  verdict.lines = out.str();
  return verdict;
}

// The base case: were an unchanged bundle to fail, the failures expected in the tests below would
// prove nothing.
TEST(ReleaseVerify, TheSameBundleIsTheSame) {
  const Verdict verdict = compare(bundle_of(files_built()), bundle_of(files_built()));
  EXPECT_TRUE(verdict.passed) << verdict.lines;
  EXPECT_NE(verdict.lines.find("same      x64/plug.dll (unsigned)"), std::string::npos);
}

// Each change a tamperer could make to the zip alone, its contents kept.
TEST(ReleaseVerify, EachZipFieldChangedIsNamed) {
  struct Case {
    const char* what;
    std::function<void(Zip&)> tamper;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"a comment", [](Zip& z) { z.comment = "visit example.org"; },
       "DIFFERS   the zip's comment (published \"visit example.org\", rebuilt none)"},
      {"setuid modes",
       [](Zip& z) {
         // Set on each entry, though the line looked for is the DLL's. The 04000 in the mode is
         // the setuid bit.
         for (auto& e : z.entries) e.external = 0104755u << 16;
       },
       "DIFFERS   x64/plug.dll: its zip entry's external attributes (published mode 0104755, "
       "rebuilt mode 0100644)"},
      {"a timestamp", [](Zip& z) { z.entries[0].time = 0x5a01; },
       "DIFFERS   README.md: its zip entry's time (published 2021-01-01 11:16:02, rebuilt "
       "2021-01-01 11:16:00)"},
      {"an extra field",
       [](Zip& z) { z.entries[3].extra = std::string("UT\x05\0\x03\x01\x02\x03\x04", 9); },
       "DIFFERS   x64/plug.dll: its zip entry's extra field (published 9 bytes 555405000301020304, "
       "rebuilt none)"},
      {"made on another system", [](Zip& z) { z.entries[2].made_by = 0x0014; },
       "DIFFERS   SOURCE: its zip entry's made by (version and system) (published 20, rebuilt "
       "798)"},
      {"the order", [](Zip& z) { std::swap(z.entries[3], z.entries[4]); },
       "DIFFERS   the order of the zip's entries (published: README.md SHA256SUMS SOURCE "
       "x64/plughost.exe x64/plug.dll; rebuilt: README.md SHA256SUMS SOURCE x64/plug.dll "
       "x64/plughost.exe)"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so one change does not carry into the next.
    Zip published = bundle_of(files_built());
    c.tamper(published);
    const Verdict verdict = compare(bundle_of(files_built()), published);
    EXPECT_FALSE(verdict.passed) << c.what;
    EXPECT_NE(verdict.lines.find(c.line), std::string::npos) << c.what << ":\n" << verdict.lines;
  }
}

// A zip that does not hold together is refused before any comparison.
TEST(ReleaseVerify, AZipThatDoesNotHoldTogetherIsRefused) {
  struct Case {
    const char* what;
    std::function<void(Zip&)> tamper;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"a local header other than the central directory",
       [](Zip& z) { z.entries[0].local_time_change = 1; },
       "plug-1.2.3.4/README.md: the local header's time (23041) is not the central directory's "
       "(23040)"},
      {"bytes hidden between entries", [](Zip& z) { z.between = "hidden"; },
       "6 bytes outside any entry at offset"},
      {"a symbolic link", [](Zip& z) { z.entries[3].external = 0120777u << 16; },
       "plug-1.2.3.4/x64/plug.dll: a symbolic link"},
  };
  for (const Case& c : cases) {
    Zip published = bundle_of(files_built());
    c.tamper(published);
    Bundle bundle;
    // Loaded without a rebuilt bundle, since the refusal must come from the zip alone.
    const Verdict verdict = load(published, bundle);
    EXPECT_FALSE(verdict.passed) << c.what;
    EXPECT_NE(verdict.lines.find(c.line), std::string::npos) << c.what << ":\n" << verdict.lines;
  }
  // The comment length is 0, so "tail" is 4 bytes past the end record. Only the printed output is
  // searched for the line, not the refusal.
  Zip trailing = bundle_of(files_built());
  Bundle bundle;
  std::ostringstream out;
  std::string refusal;
  EXPECT_FALSE(load_bundle(trailing.bytes() + "tail", "published.zip", {}, bundle, out, refusal));
  EXPECT_NE(out.str().find("4 bytes after the end of the zip"), std::string::npos) << out.str();
}

TEST(ReleaseVerify, ASignatureIsCarriedOverOnlyToItsOwnFile) {
  auto files = files_built();
  const std::string dll = files[2].second;
  const std::string plughost = files[3].second;

  // The maker's own signature of the DLL: carried over, the same.
  files[2].second = signed_with(dll, own_digest(dll));
  // The rebuilt DLL is unsigned, so this passes only if the published signature is carried over to
  // it. The published sums cover the signed DLL, so they can match only sums made over the rebuilt
  // files once signed.
  Verdict verdict = compare(bundle_of(files_built()), bundle_of(files));
  EXPECT_TRUE(verdict.passed) << verdict.lines;
  EXPECT_NE(verdict.lines.find("same      x64/plug.dll (signature carried over)"),
            std::string::npos)
      << verdict.lines;
  EXPECT_NE(verdict.lines.find("same      SHA256SUMS (summed over the rebuilt files as signed)"),
            std::string::npos);

  // plughost's signature on the DLL, the sums made to match.
  files[2].second = signed_with(dll, own_digest(plughost));
  // The digest is the one thing wrong here, and the line must also name the file it belongs to.
  verdict = compare(bundle_of(files_built()), bundle_of(files));
  EXPECT_FALSE(verdict.passed);
  EXPECT_NE(verdict.lines.find("x64/plug.dll: its signature is not its own: it signs "
                               "x64/plughost.exe's bytes: the signature came from "
                               "x64/plughost.exe"),
            std::string::npos)
      << verdict.lines;

  // A signature over bytes no file of the bundle has.
  files[2].second = signed_with(dll, std::string(64, '0'));
  verdict = compare(bundle_of(files_built()), bundle_of(files));
  EXPECT_FALSE(verdict.passed);
  EXPECT_NE(verdict.lines.find("x64/plug.dll: its signature is not its own: it signs bytes that "
                               "are no file of this bundle"),
            std::string::npos)
      << verdict.lines;
}

TEST(ReleaseVerify, ACertificateGivenRequiresEachDllSignedAndVerified) {
  auto files = files_built();
  const std::string dll = files[2].second;
  std::vector<std::vector<std::string>> ran;
  Options options;
  options.certificate = "ca.pem";
  int status = 1;
  // Takes the place of running the outside tool: it records each command and returns status, which
  // is captured by reference, so setting it later changes the next answer.
  options.run = [&](const std::vector<std::string>& argv) {
    ran.push_back(argv);
    return status;
  };
  auto verdict_of = [&](const Zip& zip) {
    Bundle bundle;
    std::ostringstream out;
    std::string refusal;
    const bool passed = load_bundle(zip.bytes(), "published.zip", options, bundle, out, refusal);
    return Verdict{passed, out.str() + refusal};
  };
  Verdict verdict = verdict_of(bundle_of(files));
  EXPECT_FALSE(verdict.passed);
  EXPECT_NE(
      verdict.lines.find("x64/plug.dll: not signed, though the bundle's certificate was given"),
      std::string::npos)
      << verdict.lines;
  files[2].second = signed_with(dll, own_digest(dll));
  verdict = verdict_of(bundle_of(files));
  EXPECT_FALSE(verdict.passed);
  EXPECT_NE(verdict.lines.find("x64/plug.dll: its signature does not verify against ca.pem"),
            std::string::npos)
      << verdict.lines;
  // One command after two loads: the unsigned DLL was turned down without running the tool, and
  // plughost.exe was not sent to it. ASSERT, because ran[0] is read next.
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0][0], "osslsigncode");
  EXPECT_EQ(ran[0][3], "ca.pem");
  status = 0;
  // With the tool reporting success the bundle passes, although plughost.exe is still unsigned.
  EXPECT_TRUE(verdict_of(bundle_of(files)).passed);
}

}  // namespace
}  // namespace packplug::release
