// A release bundle read and judged as a whole: the zip, the files in its
// one top folder, SHA256SUMS and SOURCE, each signed program's signature;
// and a published bundle compared with the one its commit rebuilds, zip
// fields and all. Every refusal and difference is a line naming the entry
// and what is wrong.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "zip_archive.h"

namespace packplug::release {

struct BundleFile {
  std::string name;  // below the top folder
  std::size_t entry = 0;
  std::string content;
};

struct Bundle {
  std::string label;  // the zip's file name, for lines
  ZipArchive zip;
  std::string top;
  std::vector<BundleFile> files;  // in the zip's order
  std::map<std::string, std::size_t> index;
  const BundleFile* find(const std::string& name) const;
};

// Runs a program (argv) and gives its exit status: the seam through which
// certificates are checked with osslsigncode.
using RunProgram = std::function<int(const std::vector<std::string>&)>;
int run_program(const std::vector<std::string>& argv);

struct Options {
  std::string certificate;  // a CA certificate every signature must verify against
  RunProgram run = run_program;
};

// Reads BYTES as the bundle LABEL and requires it to hold together: a zip
// without stray bytes whose entries agree with its central directory; one
// top folder of plain files with plain names; exactly the files SHA256SUMS
// lists, each with its sum; a SOURCE naming a commit; each signature the
// file's own (and, with a certificate, verifying against it). Refusals are
// lines on `out`; `refusal` is the closing one.
bool load_bundle(std::string bytes, const std::string& label, const Options& options,
                 Bundle& bundle, std::ostream& out, std::string& refusal);

// The published bundle against the rebuilt one: a line for each file (same,
// DIFFERS, EXTRA, MISSING) and for each zip field that differs. A published
// program's signature is carried over to the rebuilt twin before comparing.
bool compare_bundles(const Bundle& rebuilt, const Bundle& published, std::ostream& out);

// SOURCE's commit and the plugin's module name (the x86/ DLL whose name
// begins the top folder's), empty when there is not exactly one.
std::string source_commit(const Bundle& bundle);
std::string plugin_module(const Bundle& bundle);

}  // namespace packplug::release
