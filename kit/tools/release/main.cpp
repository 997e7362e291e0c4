// release-verify: the logic of verify-release.sh, which is its glue.
//
//   release-verify check BUNDLE.zip [--certificate CA.pem] [--facts FILE] [--result FILE]
//   release-verify compare REBUILT.zip BUNDLE.zip [--certificate CA.pem] [--result FILE]
//
// check: the bundle holds together (bundle_verify.h says how); --facts gets
// its top folder, SOURCE's commit and the plugin's module, a line each.
// compare: both hold together, and the published BUNDLE is what the
// rebuilt one holds. Exit status 0 only then, with FILE of --result written;
// 1 refused or different; 2 a wrong command line.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle_verify.h"

namespace {

using packplug::release::Bundle;

int usage() {
  std::cerr << "usage: release-verify check BUNDLE.zip [--certificate CA.pem] [--facts FILE] "
               "[--result FILE]\n"
               "       release-verify compare REBUILT.zip BUNDLE.zip [--certificate CA.pem] "
               "[--result FILE]\n";
  return 2;
}

bool load(const std::string& path, const packplug::release::Options& options, Bundle& bundle) {
  const std::string label = path.substr(path.find_last_of('/') + 1);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "verify-release: " << path << ": no such file\n";
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string refusal;
  if (!packplug::release::load_bundle(bytes.str(), label, options, bundle, std::cout, refusal)) {
    std::cout.flush();
    std::cerr << "verify-release: " << refusal << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> zips;
  packplug::release::Options options;
  std::string facts;
  std::string result;
  if (args.empty()) return usage();
  const std::string command = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--certificate" || args[i] == "--facts" || args[i] == "--result") &&
        i + 1 < args.size()) {
      (args[i] == "--certificate" ? options.certificate
       : args[i] == "--facts"     ? facts
                                  : result) = args[i + 1];
      ++i;
    } else if (args[i].rfind("--", 0) == 0) {
      return usage();
    } else {
      zips.push_back(args[i]);
    }
  }
  if (command == "check" && zips.size() == 1) {
    Bundle bundle;
    if (!load(zips[0], options, bundle)) return 1;
    if (!facts.empty()) {
      std::ofstream(facts) << bundle.top << "\n"
                           << packplug::release::source_commit(bundle) << "\n"
                           << packplug::release::plugin_module(bundle) << "\n";
    }
    if (!result.empty()) std::ofstream(result) << "holds together\n";
    return 0;
  }
  if (command == "compare" && zips.size() == 2) {
    Bundle rebuilt;
    Bundle published;
    if (!load(zips[1], options, published) || !load(zips[0], {}, rebuilt)) return 1;
    std::cout << "verify-release: comparing " << published.label << " with " << rebuilt.label
              << "\n";
    if (!packplug::release::compare_bundles(rebuilt, published, std::cout)) return 1;
    if (!result.empty()) std::ofstream(result) << "the same\n";
    return 0;
  }
  return usage();
}
