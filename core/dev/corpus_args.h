// The command line of the corpus tools (corpus_check, opaque_check):
//
//   TOOL [--compile-fail DIR]... DIR...
//
// Every `.rs` file below the DIRs is code the compiler accepts, except below a `--compile-fail`
// directory, which holds compile-error fixtures (such as tests/ui) that need not be valid code.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace utf::dev {

struct CorpusArgs {
  std::vector<std::filesystem::path> dirs;          // the directories to check
  std::vector<std::filesystem::path> compile_fail;  // those below which files need not compile

  // Whether `file` lies below a `--compile-fail` directory.
  bool need_not_compile(const std::filesystem::path& file) const {
    for (const std::filesystem::path& dir : compile_fail) {
      const std::filesystem::path rel = file.lexically_relative(dir);
      if (!rel.empty() && *rel.begin() != "..") return true;
    }
    return false;
  }
};

// The arguments after the program name; no DIR is an error the caller reports with its usage.
inline CorpusArgs parse_corpus_args(int argc, char** argv) {
  CorpusArgs args;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--compile-fail" && i + 1 < argc) {
      args.compile_fail.push_back(std::filesystem::path(argv[++i]).lexically_normal());
    } else {
      args.dirs.push_back(std::filesystem::path(argv[i]).lexically_normal());
    }
  }
  return args;
}

}  // namespace utf::dev
